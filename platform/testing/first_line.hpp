// Test support: the first line a child writes, read under a deadline, so a
// child that hangs fails the test with a clear text instead of holding it
// until ctest's timeout.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace platform::testing {

// The first line on `fd` without its newline; nothing when `fd` closes first,
// fails, or stays silent for `wait`. Reads byte by byte, so nothing after the
// line is taken from the descriptor.
std::optional<std::string> first_line(int fd, std::chrono::milliseconds wait);

}  // namespace platform::testing
