#include "harness/notification_scan.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/json/json.hpp"

namespace harness {

namespace {

// Deeper values are rare enough to leave to the full reader, and the bound
// keeps the recursion's stack small.
constexpr int max_depth = 64;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Every check answers "sure" or "not sure"; not sure ends the scan. In compact
// mode only what our writer would produce byte for byte passes, but for the
// order of object keys: no white space, keys without escapes; whether every
// object had its keys in increasing byte order is noted.
class Scanner {
 public:
  explicit Scanner(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  const char* position() const { return p_; }
  bool at(char c) const { return p_ != end_ && *p_ == c; }
  bool take(char c) {
    if (!at(c)) return false;
    ++p_;
    return true;
  }
  bool at_end() const { return p_ == end_; }
  bool saw_non_ascii() const { return non_ascii_; }
  bool saw_unsorted_keys() const { return unsorted_; }

  void blank(bool compact) {
    if (compact) return;
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // At a quotation mark: the bytes between the quotes, and whether any escape was among them.
  [[gnu::always_inline]] bool string(std::string_view& inner, bool& escaped) {
    if (!take('"')) return false;
    const char* start = p_;
    escaped = false;
    while (true) {
      p_ = next_mark(p_, end_, begin_, non_ascii_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        inner = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      escaped = true;  // a reverse solidus
      if (++p_ == end_) return false;
      switch (*p_) {
        case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
          ++p_;
          break;
        case 'u':
          if (!control_escape()) return false;
          break;
        default:  // "\/" is valid, but we would write "/"
          return false;
      }
    }
  }

  // Compact or not, a value is only sure when it is written as our writer
  // would write it: the full reader turns fractions and exponents into doubles
  // whose text may change, and refuses those that overflow.
  bool value(bool compact, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(compact, depth + 1, [](std::string_view, std::string_view) {});
      case '[':
        return array(compact, depth + 1, [](std::string_view) {});
      case '"': {
        std::string_view inner;
        bool escaped;
        return string(inner, escaped);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return integer();
    }
  }

  // At "{": every member is handed to `on_member` as its key and value text.
  template <class OnMember>
  bool object(bool compact, int depth, OnMember&& on_member) {
    if (depth > max_depth || !take('{')) return false;
    blank(compact);
    if (take('}')) return true;
    std::string_view previous;
    bool first = true;
    while (true) {
      blank(compact);
      std::string_view key;
      bool escaped;
      if (!string(key, escaped)) return false;
      if (compact) {
        if (escaped) return false;
        if (!first && !(previous < key)) unsorted_ = true;
        previous = key;
        first = false;
      }
      blank(compact);
      if (!take(':')) return false;
      blank(compact);
      const char* start = p_;
      if (!value(compact, depth)) return false;
      on_member(key, std::string_view(start, static_cast<std::size_t>(p_ - start)));
      blank(compact);
      if (take(',')) continue;
      return take('}');
    }
  }

  // At "[": every element's text is handed to `on_element`.
  template <class OnElement>
  bool array(bool compact, int depth, OnElement&& on_element) {
    if (depth > max_depth || !take('[')) return false;
    blank(compact);
    if (take(']')) return true;
    while (true) {
      blank(compact);
      const char* start = p_;
      if (!value(compact, depth)) return false;
      on_element(std::string_view(start, static_cast<std::size_t>(p_ - start)));
      blank(compact);
      if (take(',')) continue;
      return take(']');
    }
  }

 private:
  // The first byte in [p, end) that a string cannot hold as it is (a
  // quotation mark, a reverse solidus or a control character), or `end`;
  // notes whether the bytes passed over include non-ASCII ones, which need no
  // look one by one. Sixteen bytes at a time, the last sixteen of the text
  // read again for the few left at its end; eight at a time without SSE2.
  // `begin` is where the text starts: nothing before it is read.
  [[gnu::always_inline]] static const char* next_mark(const char* p, const char* end, const char* begin,
                                                       bool& non_ascii) {
#if defined(__SSE2__)
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i backslashes = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1f);
    // max(byte, 0x1f) == 0x1f exactly for the bytes up to 0x1f, unsigned.
    const auto marks_of = [&](__m128i block) {
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(block, quotes), _mm_cmpeq_epi8(block, backslashes)),
          _mm_cmpeq_epi8(_mm_max_epu8(block, last_control), last_control))));
    };
    while (end - p >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(block) != 0) non_ascii = true;
      if (const unsigned marks = marks_of(block); marks != 0) return p + std::countr_zero(marks);
      p += 16;
    }
    if (p == end) return end;
    if (end - begin >= 16) {
      // The last sixteen bytes, of which the first 16 - left were looked at already.
      const auto left = static_cast<unsigned>(end - p);
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
      if ((static_cast<unsigned>(_mm_movemask_epi8(block)) >> (16 - left)) != 0) non_ascii = true;
      const unsigned marks = marks_of(block) >> (16 - left);
      return marks != 0 ? p + std::countr_zero(marks) : end;
    }
#else
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    (void)begin;
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);  // byte 0 lowest
      if (word & highs) non_ascii = true;
      const std::uint64_t quote = word ^ (ones * '"');
      const std::uint64_t backslash = word ^ (ones * '\\');
      // The high bit of a byte that is zero in `quote` or `backslash`, or below
      // 0x20 in `word`. A borrow can mark a byte wrongly only above one that
      // is marked rightly, so the lowest mark is always a byte to look at.
      const std::uint64_t marks =
          (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word)) & highs;
      if (marks) return p + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
      p += 8;
    }
#endif
    for (; p != end; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20) return p;
      if (c >= 0x80) non_ascii = true;
    }
    return end;
  }

  // At the "u" of "\u": only "\u00XX" in lower case, for a control character
  // without a short escape, is what we would write.
  bool control_escape() {
    if (end_ - p_ < 5 || p_[1] != '0' || p_[2] != '0' || (p_[3] != '0' && p_[3] != '1')) return false;
    const char low = p_[4];
    int code;
    if (is_digit(low)) code = low - '0';
    else if (low >= 'a' && low <= 'f') code = low - 'a' + 10;
    else return false;
    code += (p_[3] - '0') * 16;
    if (code == 0x08 || code == 0x09 || code == 0x0a || code == 0x0c || code == 0x0d) return false;
    p_ += 5;
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // An integer the full reader keeps as one (64-bit, signed when negative)
  // and writes back unchanged: no "-0", no fraction, no exponent.
  bool integer() {
    const bool negative = take('-');
    const char* start = p_;
    if (!at('0') && !(p_ != end_ && is_digit(*p_))) return false;
    if (take('0')) {
      if (negative) return false;
    } else {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (at('.') || at('e') || at('E')) return false;
    const std::string_view digits(start, static_cast<std::size_t>(p_ - start));
    const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  bool non_ascii_ = false;
  bool unsorted_ = false;
};

struct Member {
  std::string_view key;
  std::string_view value;
};

// Writes a compact value that the scan accepted with the keys of every object
// in increasing byte order, as our writer orders them. Not sure (false) when an
// object names a key twice: the full reader decides which one stays.
bool write_sorted(std::string_view text, std::string& out, int depth) {
  if (text.front() == '{') {
    std::vector<Member> members;
    Scanner scan(text);
    scan.object(true, depth, [&](std::string_view key, std::string_view value) { members.push_back({key, value}); });
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) {
        if (members[i].key == members[i - 1].key) return false;
        out += ',';
      }
      out.append("\"").append(members[i].key).append("\":");
      if (!write_sorted(members[i].value, out, depth + 1)) return false;
    }
    out += '}';
    return true;
  }
  if (text.front() == '[') {
    std::vector<std::string_view> elements;
    Scanner scan(text);
    scan.array(true, depth, [&](std::string_view element) { elements.push_back(element); });
    out += '[';
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (i > 0) out += ',';
      if (!write_sorted(elements[i], out, depth + 1)) return false;
    }
    out += ']';
    return true;
  }
  out += text;
  return true;
}

std::string_view unquoted(std::string_view text) { return text.substr(1, text.size() - 2); }

// A text value without escapes, as its bytes; nothing when it is not a text.
// Not sure (false) when it is a text with an escape.
bool plain_text(std::string_view value, std::optional<std::string_view>& out) {
  if (value.empty() || value.front() != '"') return true;
  if (value.find('\\') != std::string_view::npos) return false;
  out = unquoted(value);
  return true;
}

}  // namespace

std::optional<PlainNotification> scan_plain_notification(std::string_view line) {
  std::string sorted;
  auto view = scan_plain_notification(line, sorted);
  if (!view) return std::nullopt;
  return PlainNotification{view->method, view->method_json, std::string{view->params}, view->thread_id};
}

std::optional<PlainNotificationView> scan_plain_notification(std::string_view line, std::string& sorted) {
  Scanner scan(line);
  std::optional<std::string_view> method;
  std::optional<std::string_view> params;
  std::string_view thread_id_value;
  std::string_view thread_value;
  bool sure = true;

  scan.blank(false);
  if (!scan.take('{')) return std::nullopt;
  scan.blank(false);
  if (scan.at('}')) return std::nullopt;  // no method: for the full reader
  while (true) {
    scan.blank(false);
    std::string_view key;
    bool escaped;
    // An escaped key might spell "id" or "method".
    if (!scan.string(key, escaped) || escaped || key == "id") return std::nullopt;
    scan.blank(false);
    if (!scan.take(':')) return std::nullopt;
    scan.blank(false);
    const char* start = scan.position();
    if (key == "params") {
      if (params) return std::nullopt;
      if (scan.at('{')) {
        sure = scan.object(true, 1, [&](std::string_view name, std::string_view value) {
          if (name == "threadId") thread_id_value = value;
          if (name == "thread") thread_value = value;
        });
      } else {
        sure = scan.value(true, 0);
      }
      params = std::string_view(start, static_cast<std::size_t>(scan.position() - start));
    } else {
      sure = scan.value(false, 0);
      if (key == "method") {
        if (method) return std::nullopt;
        method = std::string_view(start, static_cast<std::size_t>(scan.position() - start));
      }
    }
    if (!sure) return std::nullopt;
    scan.blank(false);
    if (scan.take(',')) continue;
    if (!scan.take('}')) return std::nullopt;
    break;
  }
  scan.blank(false);
  if (!scan.at_end() || !method || method->front() != '"') return std::nullopt;
  if (scan.saw_non_ascii() && !platform::text::is_valid_utf8(line)) return std::nullopt;

  PlainNotificationView plain;
  std::optional<std::string_view> name;
  if (!plain_text(*method, name) || !name || *name == "thread/started") return std::nullopt;
  plain.method = *name;
  plain.method_json = *method;
  if (params && scan.saw_unsorted_keys()) {
    sorted.clear();
    sorted.reserve(params->size());
    if (!write_sorted(*params, sorted, 1)) return std::nullopt;
    plain.params = sorted;
  } else if (params) {
    plain.params = *params;
  }

  if (!plain_text(thread_id_value, plain.thread_id)) return std::nullopt;
  if (!plain.thread_id && !thread_value.empty() && thread_value.front() == '{') {
    std::string_view id_value;
    Scanner thread(thread_value);
    thread.object(true, 1, [&](std::string_view key, std::string_view value) {
      if (key == "id") id_value = value;
    });
    if (!plain_text(id_value, plain.thread_id)) return std::nullopt;
  }
  return plain;
}

}  // namespace harness
