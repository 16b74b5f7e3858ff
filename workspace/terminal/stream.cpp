#include "workspace/terminal/stream.hpp"

#include <fmt/format.h>

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/json/json.hpp"

namespace workspace::terminal {

std::size_t strip_cursor_queries(std::string_view chunk, std::string& out) {
  out.clear();
  out.reserve(chunk.size());
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < chunk.size()) {
    // Jump to the next ESC; almost every chunk has none or few.
    const void* esc = std::memchr(chunk.data() + i, 0x1b, chunk.size() - i);
    const std::size_t at = esc ? static_cast<std::size_t>(static_cast<const char*>(esc) - chunk.data()) : chunk.size();
    out.append(chunk.substr(i, at - i));
    i = at;
    if (i >= chunk.size()) break;
    if (chunk.substr(i, cursor_query.size()) == cursor_query) {
      ++count;
      i += cursor_query.size();
    } else {
      out.push_back(chunk[i]);
      ++i;
    }
  }
  return count;
}

std::string cursor_report(int row, int col) { return fmt::format("\x1b[{};{}R", row + 1, col + 1); }

std::size_t decodable_prefix(std::string_view s) {
  // Nothing incomplete ends in an ASCII byte, and most reads do.
  if (s.empty() || static_cast<unsigned char>(s.back()) < 0x80) return s.size();
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      ++i;  // an invalid byte: shown at once, and the scan goes on
      continue;
    }
    // An invalid sequence before the end does not stop the scan: a character
    // cut by the end of this read must still wait for its rest, or how the
    // reads happened to fall would decide what the page shows.
    std::size_t taken = 1;
    for (; taken <= need; ++taken) {
      if (i + taken >= n) return i;  // incomplete, and it runs to the end
      const auto b = static_cast<unsigned char>(s[i + taken]);
      if (b < lo || b > hi) break;
      lo = 0x80;
      hi = 0xBF;
    }
    i += taken;
  }
  return n;
}

std::string Utf8Carry::push(std::string_view bytes) { return platform::text::lossy_utf8(take(bytes)); }

std::string_view Utf8Carry::take(std::string_view bytes) {
  if (carry_.empty()) {
    const std::size_t ready = decodable_prefix(bytes);
    carry_.assign(bytes.substr(ready));
    return bytes.substr(0, ready);
  }
  ready_.swap(carry_);
  ready_.append(bytes);
  const std::size_t ready = decodable_prefix(ready_);
  carry_.assign(ready_, ready);
  ready_.resize(ready);
  return ready_;
}

namespace {

// The first byte at or after `i` that is a control character, a quote, a
// backslash or not ASCII.
std::size_t next_special(std::string_view text, std::size_t i) {
  const char* p = text.data();
  const std::size_t n = text.size();
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed, bytes from 0x80 up are below the space too.
    const __m128i hits =
        _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    if (const int mask = _mm_movemask_epi8(hits)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return i;
  }
  return n;
}

// The escapes are the JSON writer's: the short forms where JSON has one,
// \u00xx in lower case for the other control characters, nothing else.
// Text that is not valid UTF-8 is written as lossy_utf8 makes it: no
// sequence spans an ASCII byte, so each stretch of other bytes is made valid
// on its own.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = next_special(text, 0); i < text.size(); i = next_special(text, i)) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t end = i + 1;
      while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
      const std::string_view stretch = text.substr(i, end - i);
      if (!platform::text::is_valid_utf8(stretch)) {
        out.append(text.substr(run, i - run));
        out.append(platform::text::lossy_utf8(stretch));
        run = end;
      }
      i = end;
      continue;
    }
    out.append(text.substr(run, i - run));
    run = i + 1;
    ++i;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

}  // namespace

std::string output_payload(std::string_view text, std::uint64_t end, std::uint32_t id) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 48);
  out.append(R"({"data":)");
  append_json_string(out, text);
  out.append(R"(,"end":)").append(std::to_string(end)).append(R"(,"id":)").append(std::to_string(id)).push_back('}');
  return out;
}

void History::append(std::string_view bytes) {
  if (bytes.size() >= limit_) {
    bytes_.assign(bytes.substr(bytes.size() - limit_));
    return;
  }
  bytes_.append(bytes);
  if (bytes_.size() > 2 * limit_) bytes_.erase(0, bytes_.size() - limit_);
}

std::string_view History::view() const noexcept {
  std::string_view all = bytes_;
  return all.size() > limit_ ? all.substr(all.size() - limit_) : all;
}

}  // namespace workspace::terminal
