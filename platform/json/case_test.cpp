#include "platform/json/case.hpp"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(Case, LowerIsUnicodeOnLossyText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ABC.Rs", "abc.rs"}, {"ÉCLAIR", "éclair"}, {"İ", "i\xCC\x87"}, {"\xff", "\xEF\xBF\xBD"}, {"", ""},
      {std::string{"A\0B", 3}, std::string{"a\0b", 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lower(c.in), c.out);
  }
}

TEST(Case, AsciiChangesOnlyAToZ) {
  EXPECT_EQ(ascii_lower("HTTPS://Ex.PNG"), "https://ex.png");
  EXPECT_EQ(ascii_lower("\xE2\x84\xAA" "ÉA"), "\xE2\x84\xAA" "Éa");  // the Kelvin sign and É stay
  EXPECT_TRUE(ascii_iequals("Title:", "tITLE:"));
  EXPECT_FALSE(ascii_iequals("k", "\xE2\x84\xAA"));
  EXPECT_FALSE(ascii_iequals("ab", "abc"));
}

}  // namespace
}  // namespace platform::text
