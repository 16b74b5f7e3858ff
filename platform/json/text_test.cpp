#include <gtest/gtest.h>

#include <algorithm>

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

std::string mostly_ascii(const std::string& wide) {
  return R"([["e",{"text":")" + std::string(200, 'a') + wide + std::string(200, 'b') + R"("}]])";
}

bool all_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TEST(Text, KeepToAsciiWritesAFewWideCharactersAsEscapesThatReadBackTheSame) {
  for (const std::string wide : {"\xE2\x80\x94",             // an em dash
                                 "caf\xC3\xA9",              // two bytes
                                 "\xF0\x9F\x98\x80",         // outside the Basic Multilingual Plane
                                 "\xE2\x80\xA8 \\\" \\u00e9"}) {  // beside escapes already there
    SCOPED_TRACE(wide);
    const std::string original = mostly_ascii(wide);
    std::string text = original;
    keep_to_ascii(text);
    EXPECT_TRUE(all_ascii(text)) << text;
    EXPECT_EQ(platform::json::parse(text).value(), platform::json::parse(original).value());
  }
  std::string pair = mostly_ascii("\xF0\x9F\x98\x80");
  keep_to_ascii(pair);
  EXPECT_NE(pair.find("\\ud83d\\ude00"), std::string::npos);
}

TEST(Text, KeepToAsciiLeavesTextsItWouldNotShrinkOrCannotRead) {
  std::string cjk;
  for (int i = 0; i < 100; ++i) cjk += "\xE4\xBD\xA0\xE5\xA5\xBD";  // a wider script throughout
  for (const std::string& original : {std::string{R"([["e",{"text":"plain"}]])"}, R"([["e",")" + cjk + R"("]])",
                                     mostly_ascii("\xFF"),             // never UTF-8
                                     mostly_ascii("\xE2\x80"),         // cut short
                                     mostly_ascii("\xC0\x80"),         // overlong
                                     mostly_ascii("\xED\xA0\x80")}) {  // a surrogate
    std::string text = original;
    keep_to_ascii(text);
    EXPECT_EQ(text, original);
  }
}

}  // namespace
}  // namespace platform::text
