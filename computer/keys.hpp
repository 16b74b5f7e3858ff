// Key combinations as the agent writes them ("ctrl+shift+t"): the parser and
// the X11 keysym of each key. Shared by the X11 and Wayland back ends. Pure
// functions, no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace computer_input {

// One key: a named key, or the key that types one Unicode character.
struct Key {
  enum class Name : std::uint8_t {
    alt, backspace, control, del, down, end, escape,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    home, left, meta, page_down, page_up, enter, right, shift, space, tab, up,
    character,
  };
  Name name = Name::character;
  char32_t character = 0;  // for Name::character only

  static Key named(Name name) { return {name, 0}; }
  static Key of(char32_t c) { return {Name::character, c}; }
  bool operator==(const Key&) const = default;
};

// The pieces between "+" signs, trimmed, each a key; the first piece that is
// no key fails the whole text.
tl::expected<std::vector<Key>, std::string> parse_keys(std::string_view keys);

// One name, matched after full Unicode lower-casing; a single character
// names the key of its lower-case form.
tl::expected<Key, std::string> parse_key(std::string_view name);

// The standard X11 keysym the key produces.
std::uint32_t keysym(Key key);

// The keysym that stands for `c`: Latin-1 keysyms are the code points
// themselves, every other character has its Unicode keysym.
std::uint32_t char_keysym(char32_t c);

}  // namespace computer_input
