// Line reader over a pipe: 8 KiB reads, a line ends at a line feed (a carriage
// return right before it is dropped), a last line without a line feed counts,
// no length limit. Strict mode fails on a line that is not valid UTF-8; lossy
// mode replaces invalid bytes with U+FFFD. `next` is cancellable.
#pragma once

#include <asio.hpp>
#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace platform::runtime {

enum class Utf8 { strict, lossy };

class LineReader {
 public:
  LineReader(asio::posix::stream_descriptor pipe, Utf8 mode);
  // A line, nullopt at end of input, or an error text (read error, invalid UTF-8 in strict mode).
  asio::awaitable<tl::expected<std::optional<std::string>, std::string>> next();
};

}  // namespace platform::runtime
