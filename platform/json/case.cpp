#include "platform/json/case.hpp"

#include <glib.h>

#include <algorithm>

#include "platform/json/json.hpp"

namespace platform::text {
namespace {

char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string lower(std::string_view text) {
  const std::string valid = lossy_utf8(text);
  // GLib works on C strings, so each run between NUL bytes is lowered apart.
  std::string out;
  std::string_view rest = valid;
  for (;;) {
    const auto nul = rest.find('\0');
    const std::string_view piece = rest.substr(0, nul);
    gchar* lowered = g_utf8_strdown(piece.data(), static_cast<gssize>(piece.size()));
    if (lowered) {
      out += lowered;
      g_free(lowered);
    } else {
      out += piece;
    }
    if (nul == std::string_view::npos) return out;
    out += '\0';
    rest.remove_prefix(nul + 1);
  }
}

std::string ascii_lower(std::string_view text) {
  std::string out{text};
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower_char);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower_char(x) == ascii_lower_char(y); });
}

}  // namespace platform::text
