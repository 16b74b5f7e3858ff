#include "platform/webview/ascii_json.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::webview {
namespace {

// The code point that starts at `at` and its length in bytes, if the bytes
// there are a well-formed UTF-8 sequence (no overlong forms, no surrogates).
struct Decoded {
  char32_t code;
  std::size_t length;
};

std::optional<Decoded> decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  char32_t code;
  char32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Decoded{code, length};
}

void append_escape(std::string& out, char32_t unit) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
}

}  // namespace

void keep_to_ascii(std::string& text) {
  // What the escapes would add: a \u escape is six bytes, the UTF-8 it
  // replaces two to four (twelve for a pair of escapes).
  std::size_t added = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0xC0) continue;  // ASCII, or a continuation byte
    added += byte < 0xE0 ? 4 : byte < 0xF0 ? 3 : 8;
  }
  if (added == 0 || added > text.size() / 8) return;

  std::string out;
  out.reserve(text.size() + added);
  const std::string_view in{text};
  std::size_t at = 0;
  while (at < in.size()) {
    const auto byte = static_cast<unsigned char>(in[at]);
    if (byte < 0x80) {
      out += in[at++];
      continue;
    }
    auto decoded = decode(in, at);
    if (!decoded) return;  // not UTF-8: left as it is
    if (decoded->code < 0x10000) {
      append_escape(out, decoded->code);
    } else {
      const char32_t rest = decoded->code - 0x10000;
      append_escape(out, 0xD800 + (rest >> 10));
      append_escape(out, 0xDC00 + (rest & 0x3FF));
    }
    at += decoded->length;
  }
  text = std::move(out);
}

}  // namespace platform::webview
