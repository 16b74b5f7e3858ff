#include "platform/runtime/line_reader.hpp"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <cstring>

#include "platform/json/json.hpp"

namespace platform::runtime {

LineReader::LineReader(asio::posix::stream_descriptor pipe, Utf8 mode, std::size_t read_size)
    : pipe_(std::move(pipe)), mode_(mode), read_size_(std::max<std::size_t>(read_size, 1)) {
  // Reads are tried before waiting (see `next`); they must never block.
  std::error_code ignored;
  pipe_.non_blocking(true, ignored);
}

tl::expected<std::string, std::string> LineReader::finish(const char* data, std::size_t size) const {
  std::string_view line(data, size);
  if (text::is_valid_utf8(line)) return std::string(line);
  if (mode_ == Utf8::strict) return tl::unexpected(std::string{"stream did not contain valid UTF-8"});
  return text::lossy_utf8(line);
}

tl::expected<std::string_view, std::string> LineReader::finish_view(const char* data, std::size_t size) {
  std::string_view line(data, size);
  if (text::is_valid_utf8(line)) return line;
  if (mode_ == Utf8::strict) return tl::unexpected(std::string{"stream did not contain valid UTF-8"});
  repaired_ = text::lossy_utf8(line);
  return std::string_view{repaired_};
}

bool LineReader::take_buffered(std::size_t& start, std::size_t& size) {
  const char* base = buffer_.data();
  if (scanned_ < end_) {
    if (auto* lf = static_cast<const char*>(std::memchr(base + scanned_, '\n', end_ - scanned_))) {
      const std::size_t stop = static_cast<std::size_t>(lf - base);
      start = begin_;
      size = stop - begin_;
      if (size > 0 && base[stop - 1] == '\r') --size;
      begin_ = scanned_ = stop + 1;
      return true;
    }
    scanned_ = end_;
  }
  return false;
}

std::optional<tl::expected<std::string, std::string>> LineReader::next_buffered() {
  std::size_t start, size;
  if (!take_buffered(start, size)) return std::nullopt;
  return finish(buffer_.data() + start, size);
}

std::optional<tl::expected<std::string_view, std::string>> LineReader::next_buffered_view() {
  std::size_t start, size;
  if (!take_buffered(start, size)) return std::nullopt;
  return finish_view(buffer_.data() + start, size);
}

namespace {

// A lost race may land between a completed wait and the resumption: the bytes
// then stay in the buffer for the next call instead of going to the loser.
asio::awaitable<void> throw_if_cancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) throw std::system_error(asio::error::operation_aborted);
}

}  // namespace

asio::awaitable<tl::expected<std::optional<std::string_view>, std::string>> LineReader::next_view() {
  using Result = tl::expected<std::optional<std::string_view>, std::string>;
  unsigned reads_without_a_break = 0;
  while (true) {
    if (auto line = next_buffered_view()) {
      if (!*line) co_return Result(tl::unexpect, std::move(line->error()));
      co_return Result(std::move(**line));
    }
    if (eof_) {
      if (begin_ == end_) co_return Result(std::nullopt);
      // The last line had no line feed; a carriage return stays part of it.
      auto line = finish_view(buffer_.data() + begin_, end_ - begin_);
      begin_ = scanned_ = end_;
      if (!line) co_return Result(tl::unexpect, std::move(line.error()));
      co_return Result(std::move(*line));
    }
    // Make room for one more read: slide the unfinished line to the front
    // first, grow only when the line itself is longer than the buffer.
    if (buffer_.size() - end_ < read_size_) {
      if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        scanned_ -= begin_;
        begin_ = 0;
      }
      if (buffer_.size() - end_ < read_size_) buffer_.resize(std::max(buffer_.size() * 2, end_ + read_size_));
    }
    // Read at once what is there and wait only when nothing is: an
    // asynchronous read per chunk costs a trip through the scheduler and
    // nearly halves the throughput of a busy pipe.
    std::error_code ec;
    const std::size_t n = pipe_.read_some(asio::buffer(buffer_.data() + end_, read_size_), ec);
    end_ += n;
    if (!ec) {
      // A writer that keeps up with us must not keep this thread to itself.
      if (++reads_without_a_break == reads_before_a_break) {
        reads_without_a_break = 0;
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        co_await throw_if_cancelled();
      }
    } else if (ec == asio::error::would_block || ec == asio::error::try_again) {
      reads_without_a_break = 0;
      auto [waited] = co_await pipe_.async_wait(asio::posix::descriptor_base::wait_read,
                                                asio::experimental::as_tuple(asio::use_awaitable));
      if (waited == asio::error::operation_aborted) throw std::system_error(waited);
      co_await throw_if_cancelled();
    } else if (ec == asio::error::eof) {
      eof_ = true;
    } else if (ec != asio::error::interrupted) {
      co_return Result(tl::unexpect, ec.message());
    }
  }
}

asio::awaitable<tl::expected<std::optional<std::string>, std::string>> LineReader::next() {
  auto line = co_await next_view();
  if (!line) co_return tl::unexpected(std::move(line.error()));
  if (!*line) co_return std::optional<std::string>{};
  co_return std::optional<std::string>{std::string{**line}};
}

}  // namespace platform::runtime
