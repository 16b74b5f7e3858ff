#include <cstdint>
#include <cstring>

#include "platform/json/json.hpp"

namespace platform::text {
namespace {

struct Decoded {
  char32_t code;     // meaningful only when `valid`
  std::size_t size;  // bytes taken: the whole sequence, or its maximal invalid prefix (at least 1)
  bool valid;
};

// Decodes one sequence at `i`. An invalid sequence reports the longest prefix
// that could still have begun a valid one, so a caller that replaces it with
// one U+FFFD matches what browsers and most lossy decoders produce.
Decoded decode(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t code;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    code = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  std::size_t taken = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (i + taken >= s.size()) return {0, taken, false};
    const auto b = static_cast<unsigned char>(s[i + taken]);
    if (b < lo || b > hi) return {0, taken, false};
    lo = 0x80;
    hi = 0xBF;
    code = (code << 6) | (b & 0x3F);
    ++taken;
  }
  return {code, taken, true};
}

// Skips a run of ASCII eight bytes at a time; most text we see is ASCII.
std::size_t ascii_prefix(std::string_view s, std::size_t i) {
  const char* p = s.data();
  const std::size_t n = s.size();
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (true) {
    i = ascii_prefix(bytes, i);
    if (i >= bytes.size()) return true;
    auto d = decode(bytes, i);
    if (!d.valid) return false;
    i += d.size;
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (true) {
    const auto start = i;
    i = ascii_prefix(bytes, i);
    out.append(bytes.data() + start, i - start);
    if (i >= bytes.size()) return out;
    auto d = decode(bytes, i);
    if (d.valid)
      out.append(bytes.data() + i, d.size);
    else
      out.append("\xEF\xBF\xBD");
    i += d.size;
  }
}

void keep_to_ascii(std::string& json) {
  // What the escapes would add: a \u escape is six bytes, the UTF-8 it
  // replaces two to four (twelve for a pair of escapes).
  std::size_t added = 0;
  for (std::size_t i = ascii_prefix(json, 0); i < json.size(); i = ascii_prefix(json, i + 1)) {
    const auto lead = static_cast<unsigned char>(json[i]);
    if (lead >= 0xC0) added += lead < 0xE0 ? 4 : lead < 0xF0 ? 3 : 8;
  }
  if (added == 0 || added > json.size() / 8) return;

  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(json.size() + added);
  const auto escape = [&](char32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
  };
  std::size_t i = 0;
  while (true) {
    const auto start = i;
    i = ascii_prefix(json, i);
    out.append(json.data() + start, i - start);
    if (i >= json.size()) break;
    const auto d = decode(json, i);
    if (!d.valid) return;  // not UTF-8: left as it is
    if (d.code < 0x10000) {
      escape(d.code);
    } else {
      escape(0xD800 + ((d.code - 0x10000) >> 10));
      escape(0xDC00 + ((d.code - 0x10000) & 0x3FF));
    }
    i += d.size;
  }
  json = std::move(out);
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto d = decode(text, begin);
    if (!d.valid || !is_white_space(d.code)) break;
    begin += d.size;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character (at most four bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto d = decode(text, start);
    if (!d.valid || start + d.size != end || !is_white_space(d.code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t utf8_boundary(std::string_view bytes, std::size_t at_most) {
  if (at_most >= bytes.size()) return bytes.size();
  std::size_t n = at_most;
  // A cut lands inside a character when the next byte is a continuation byte;
  // a character is at most four bytes, so at most three steps back.
  for (int step = 0; step < 3 && n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80; ++step) --n;
  return n;
}

}  // namespace platform::text
