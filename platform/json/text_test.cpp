#include <gtest/gtest.h>

#include "platform/json/json.hpp"

namespace platform::text {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Text, Utf8ValidityAndLossyDecoding) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"plain ascii text that is longer than eight", true, "plain ascii text that is longer than eight"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFFz", false, "a" + fffd + "z"},
      {"\x80", false, fffd},
      {"\xC0\xAF", false, fffd + fffd},                      // overlong lead
      {"\xE0\x80\x80", false, fffd + fffd + fffd},           // overlong three-byte form
      {"\xED\xA0\x80", false, fffd + fffd + fffd},           // surrogate
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xF0\x9F\x98", false, fffd},                         // truncated at the end
      {"\xF0\x9F\x98z", false, fffd + "z"},                  // truncated in the middle
      {"\xE2\x82z\xE2\x82\xAC", false, fffd + "z\xE2\x82\xAC"},
      {"\xC3", false, fffd},
      {"\xF5\x80", false, fffd + fffd},
      {"abcdefgh\xC3\xA9ijklmnop\xFE", false, "abcdefgh\xC3\xA9ijklmnop" + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.bytes)));
  }
}

TEST(Text, TrimRemovesUnicodeWhiteSpace) {
  struct Case {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n x y \n", "x y"},
      {"\xC2\xA0nbsp\xC2\xA0", "nbsp"},
      {"\xE3\x80\x80ideographic\xE2\x80\x83", "ideographic"},
      {"\xE2\x80\xA8line sep\xE2\x80\xA9", "line sep"},
      {"\xC2\x85next line", "next line"},
      {"\xE2\x80\x8Bzero width\xE2\x80\x8B", "\xE2\x80\x8Bzero width\xE2\x80\x8B"},  // not White_Space
      {"caf\xC3\xA9 ", "caf\xC3\xA9"},
      {" \xFF ", "\xFF"},
      {"\x0B\x0Cvt ff\x1C", "vt ff\x1C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(trim(c.text), c.trimmed);
  }
}

TEST(Text, Utf8BoundaryNeverSplitsACharacter) {
  const std::string s = "a\xC3\xA9" "b\xE2\x82\xAC" "c\xF0\x9F\x98\x80";  // a é b € c 😀
  struct Case {
    std::size_t at_most;
    std::size_t boundary;
  } cases[] = {
      {0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {5, 4}, {6, 4}, {7, 7},
      {8, 8}, {9, 8}, {10, 8}, {11, 8}, {12, 12}, {13, 12}, {100, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at_most);
    EXPECT_EQ(utf8_boundary(s, c.at_most), c.boundary);
  }
}

}  // namespace
}  // namespace platform::text
