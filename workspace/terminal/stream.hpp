// What the reader thread does to each chunk the shell prints, kept free of I/O
// so it can be tested byte by byte: cursor-position queries are taken out
// (the reader answers them itself), the history keeps the newest bytes, and a
// UTF-8 sequence cut by a read boundary waits for the rest of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace workspace::terminal {

// ESC [ 6 n: the device status report asking where the cursor is.
inline constexpr std::string_view cursor_query = "\x1b[6n";

// Copies `chunk` to `out` without the cursor queries that lie wholly inside it
// and returns how many there were. A query cut by the chunk's end is left in.
std::size_t strip_cursor_queries(std::string_view chunk, std::string& out);

// The answer to a cursor query for a 0-based position: ESC [ row+1 ; col+1 R.
std::string cursor_report(int row, int col);

// Bytes decoded into text across reads. A sequence that is incomplete only
// because the chunk ended is held back for the next one; anything actually
// invalid is shown at once as U+FFFD, so nothing waits for bytes that may
// never come.
class Utf8Carry {
 public:
  std::string push(std::string_view bytes);
  // The bytes `push` would decode, as they came: a view of `bytes` or of a
  // buffer of the carry's own, good until the next call. What `push` returns
  // is lossy_utf8 of it.
  std::string_view take(std::string_view bytes);
  std::size_t held() const noexcept { return carry_.size(); }

 private:
  std::string carry_;
  std::string ready_;
};

// Length of the prefix of `bytes` to decode now: all of it, unless it ends in
// a sequence that is incomplete and runs to the very end, whatever invalid
// sequences come before.
std::size_t decodable_prefix(std::string_view bytes);

// The newest `limit` bytes of a stream. Appends are amortised O(1): the front
// is dropped only once the buffer has grown to twice the limit.
class History {
 public:
  explicit History(std::size_t limit) : limit_(limit) {}
  void append(std::string_view bytes);
  std::string_view view() const noexcept;

 private:
  std::size_t limit_;
  std::string bytes_;
};

inline constexpr std::size_t history_limit = 524288;

// The "terminal-output" payload, {"data":...,"end":...,"id":...}, written as
// the JSON writer writes it with `text` made valid as lossy_utf8 makes it
// (nothing to do for Utf8Carry::push's output; Utf8Carry::take's is taken as
// it is). The data is nearly all of every event, and the general writer
// escapes it a byte at a time; this finds the bytes that need anything done
// sixteen at a time and copies the runs between them whole.
std::string output_payload(std::string_view text, std::uint64_t end, std::uint32_t id);

}  // namespace workspace::terminal
