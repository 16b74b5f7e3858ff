#include "computer/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using computer_input::Key;
using Name = Key::Name;

TEST(ParseKeys, CombinationsAndRejections) {
  struct Case {
    std::string keys;
    std::vector<Key> parsed;
    std::string error;
  } cases[] = {
      {" ctrl + s", {Key::named(Name::control), Key::of(U's')}, ""},
      {"ctrl+shift+t", {Key::named(Name::control), Key::named(Name::shift), Key::of(U't')}, ""},
      {"CTRL+Esc", {Key::named(Name::control), Key::named(Name::escape)}, ""},
      {"A", {Key::of(U'a')}, ""},
      {"F12", {Key::named(Name::f12)}, ""},
      {"f1", {Key::named(Name::f1)}, ""},
      {"cmd+Return", {Key::named(Name::meta), Key::named(Name::enter)}, ""},
      {"Option+PageDown", {Key::named(Name::alt), Key::named(Name::page_down)}, ""},
      {"del+space+tab", {Key::named(Name::del), Key::named(Name::space), Key::named(Name::tab)}, ""},
      {"Ä", {Key::of(U'ä')}, ""},
      {"\u00a0€\t", {Key::of(U'€')}, ""},
      {"ctrl++", {}, "Unknown key ``."},
      {"", {}, "Unknown key ``."},
      {"ctrl+", {}, "Unknown key ``."},
      {"F13", {}, "Unknown key `F13`."},
      {"ctrl+ Insert ", {}, "Unknown key `Insert`."},
      {"capslock", {}, "Unknown key `capslock`."},
      // Full lower-casing makes two characters of a dotted capital I.
      {"İ", {}, "Unknown key `İ`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    auto parsed = computer_input::parse_keys(c.keys);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(*parsed, c.parsed);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

TEST(ParseKeys, KeysymsAreTheStandardOnes) {
  struct Case {
    Key key;
    std::uint32_t keysym;
  } cases[] = {
      {Key::named(Name::alt), 0xFFE9},     {Key::named(Name::backspace), 0xFF08}, {Key::named(Name::control), 0xFFE3},
      {Key::named(Name::del), 0xFFFF},     {Key::named(Name::down), 0xFF54},      {Key::named(Name::end), 0xFF57},
      {Key::named(Name::escape), 0xFF1B},  {Key::named(Name::f1), 0xFFBE},        {Key::named(Name::f12), 0xFFC9},
      {Key::named(Name::home), 0xFF50},    {Key::named(Name::left), 0xFF51},      {Key::named(Name::meta), 0xFFEB},
      {Key::named(Name::page_down), 0xFF56}, {Key::named(Name::page_up), 0xFF55}, {Key::named(Name::enter), 0xFF0D},
      {Key::named(Name::right), 0xFF53},   {Key::named(Name::shift), 0xFFE1},     {Key::named(Name::space), 0x20},
      {Key::named(Name::tab), 0xFF09},     {Key::named(Name::up), 0xFF52},        {Key::of(U'a'), 0x61},
      {Key::of(U'é'), 0xE9},               {Key::of(U'€'), 0x010020AC},           {Key::of(U'✓'), 0x01002713},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keysym);
    EXPECT_EQ(computer_input::keysym(c.key), c.keysym);
  }
}

}  // namespace
