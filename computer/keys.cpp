#include "computer/keys.hpp"

#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <glib.h>

#include "computer/unicode.hpp"

namespace computer_input {

namespace {

using Name = Key::Name;

struct Named {
  std::string_view name;
  Name key;
};

constexpr Named key_names[] = {
    {"alt", Name::alt},         {"opt", Name::alt},          {"option", Name::alt},
    {"backspace", Name::backspace},
    {"ctrl", Name::control},    {"control", Name::control},
    {"del", Name::del},         {"delete", Name::del},
    {"down", Name::down},       {"end", Name::end},
    {"esc", Name::escape},      {"escape", Name::escape},
    {"f1", Name::f1},           {"f2", Name::f2},            {"f3", Name::f3},    {"f4", Name::f4},
    {"f5", Name::f5},           {"f6", Name::f6},            {"f7", Name::f7},    {"f8", Name::f8},
    {"f9", Name::f9},           {"f10", Name::f10},          {"f11", Name::f11},  {"f12", Name::f12},
    {"home", Name::home},       {"left", Name::left},
    {"win", Name::meta},        {"cmd", Name::meta},         {"meta", Name::meta},
    {"super", Name::meta},      {"command", Name::meta},
    {"pagedown", Name::page_down}, {"pageup", Name::page_up},
    {"enter", Name::enter},     {"return", Name::enter},
    {"right", Name::right},     {"shift", Name::shift},      {"space", Name::space},
    {"tab", Name::tab},         {"up", Name::up},
};

std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = start;
    if (!computer_text::is_white_space(computer_text::next_char(text, at))) break;
    start = at;
  }
  std::size_t end = start;
  for (std::size_t at = start; at < text.size();) {
    bool blank = computer_text::is_white_space(computer_text::next_char(text, at));
    if (!blank) end = at;
  }
  return text.substr(start, end - start);
}

std::string lower(std::string_view text) {
  std::unique_ptr<gchar, decltype(&g_free)> down(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())),
                                                 g_free);
  return down ? std::string(down.get()) : std::string(text);
}

}  // namespace

tl::expected<Key, std::string> parse_key(std::string_view name) {
  std::string lowered = lower(name);
  for (const auto& entry : key_names) {
    if (entry.name == lowered) return Key::named(entry.key);
  }
  std::size_t at = 0;
  if (!lowered.empty()) {
    char32_t c = computer_text::next_char(lowered, at);
    if (at == lowered.size()) return Key::of(c);
  }
  return tl::unexpected(fmt::format("Unknown key `{}`.", name));
}

tl::expected<std::vector<Key>, std::string> parse_keys(std::string_view keys) {
  std::vector<Key> parsed;
  for (std::size_t start = 0;;) {
    std::size_t plus = keys.find('+', start);
    auto key = parse_key(trim(keys.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (!key) return tl::unexpected(std::move(key.error()));
    parsed.push_back(*key);
    if (plus == std::string_view::npos) return parsed;
    start = plus + 1;
  }
}

std::uint32_t keysym(Key key) {
  switch (key.name) {
    case Name::alt: return 0xFFE9;
    case Name::backspace: return 0xFF08;
    case Name::control: return 0xFFE3;
    case Name::del: return 0xFFFF;
    case Name::down: return 0xFF54;
    case Name::end: return 0xFF57;
    case Name::escape: return 0xFF1B;
    case Name::home: return 0xFF50;
    case Name::left: return 0xFF51;
    case Name::meta: return 0xFFEB;
    case Name::page_down: return 0xFF56;
    case Name::page_up: return 0xFF55;
    case Name::enter: return 0xFF0D;
    case Name::right: return 0xFF53;
    case Name::shift: return 0xFFE1;
    case Name::space: return 0x20;
    case Name::tab: return 0xFF09;
    case Name::up: return 0xFF52;
    case Name::character: return char_keysym(key.character);
    default:
      // F1 to F12 are consecutive, as their keysyms are.
      return 0xFFBE + (static_cast<std::uint32_t>(key.name) - static_cast<std::uint32_t>(Name::f1));
  }
}

std::uint32_t char_keysym(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  return 0x01000000 | c;
}

}  // namespace computer_input
