#include "platform/webview/ascii_json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/json/json.hpp"

namespace platform::webview {
namespace {

namespace json = platform::json;

std::string mostly_ascii(const std::string& wide) {
  return R"([["e",{"text":")" + std::string(200, 'a') + wide + std::string(200, 'b') + R"("}]])";
}

bool all_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TEST(KeepToAscii, AFewWideCharactersBecomeEscapesThatReadBackTheSame) {
  for (const std::string wide : {"\xE2\x80\x94",             // an em dash
                                 "caf\xC3\xA9",              // two bytes
                                 "\xF0\x9F\x98\x80",         // outside the Basic Multilingual Plane
                                 "\xE2\x80\xA8 \\\" \\u00e9"}) {  // beside escapes already there
    SCOPED_TRACE(wide);
    const std::string original = mostly_ascii(wide);
    std::string text = original;
    keep_to_ascii(text);
    EXPECT_TRUE(all_ascii(text)) << text;
    EXPECT_EQ(json::parse(text).value(), json::parse(original).value());
  }
  std::string pair = mostly_ascii("\xF0\x9F\x98\x80");
  keep_to_ascii(pair);
  EXPECT_NE(pair.find("\\ud83d\\ude00"), std::string::npos);
}

TEST(KeepToAscii, LeavesTextsItWouldNotShrinkOrCannotRead) {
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
}  // namespace platform::webview
