// Line reader over a pipe: 64 KiB reads unless asked otherwise, a line ends at
// a line feed (a carriage return right before it is dropped), a last line
// without a line feed counts, no length limit. Strict mode fails on a line
// that is not valid UTF-8 with
// "stream did not contain valid UTF-8" (the line is consumed; reading may go
// on); lossy mode replaces invalid bytes with U+FFFD. `next` is cancellable:
// a cancelled `next` throws operation_aborted and keeps what it read for the
// next call (only a line completed at the very instant a race was lost goes,
// as `a || b` drops any loser's result). One `next` at a time. The pipe is
// switched to non-blocking mode.
#pragma once

#include <asio.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace platform::runtime {

enum class Utf8 { strict, lossy };

class LineReader {
 public:
  // A whole pipe's worth: a busy producer's burst arrives in one read, so the
  // lines handled after one wake come in batches as large as the pipe holds
  // (their listeners then wake once per batch, not once per 8 KiB).
  static constexpr std::size_t read_size = 65536;
  // Reads in a row, with no wait between them, before `next` lets other work run.
  static constexpr unsigned reads_before_a_break = 16;

  // `read_size`: the most one read takes (the buffer holds at least as much).
  LineReader(asio::posix::stream_descriptor pipe, Utf8 mode, std::size_t read_size = LineReader::read_size);

  // A line, nullopt at end of input, or an error text (read error, invalid UTF-8 in strict mode).
  asio::awaitable<tl::expected<std::optional<std::string>, std::string>> next();

  // A complete line already buffered, without reading: nullopt when none is.
  // Lets a busy reader drain a buffer without a suspension per line.
  std::optional<tl::expected<std::string, std::string>> next_buffered();

  // The same two without a copy of each line: the text stays in the reader's
  // buffer and is valid until the next call on this reader.
  asio::awaitable<tl::expected<std::optional<std::string_view>, std::string>> next_view();
  std::optional<tl::expected<std::string_view, std::string>> next_buffered_view();

  asio::posix::stream_descriptor& pipe() noexcept { return pipe_; }

 private:
  tl::expected<std::string, std::string> finish(const char* data, std::size_t size) const;
  // A view of the line in [data, data + size), checked as `finish` checks it;
  // a repaired (lossy) line is kept in `repaired_`.
  tl::expected<std::string_view, std::string> finish_view(const char* data, std::size_t size);
  // The complete line buffered next, as [start, start + size); advances past it.
  bool take_buffered(std::size_t& start, std::size_t& size);

  asio::posix::stream_descriptor pipe_;
  Utf8 mode_;
  std::size_t read_size_;
  std::string buffer_;     // bytes live in [begin_, end_)
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t scanned_ = 0;  // bytes in [begin_, scanned_) hold no line feed
  bool eof_ = false;
  std::string repaired_;
};

}  // namespace platform::runtime
