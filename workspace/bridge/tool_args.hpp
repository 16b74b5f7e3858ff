// How the workspace tools read their arguments: a member that is missing, or
// looked up in a value that is not an object, reads as null; numbers count
// only as non-negative JSON integers, so fractions, strings and negative
// numbers fall back to the default.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/json/json.hpp"

namespace workspace::tool_args {

const platform::json::Json& member(const platform::json::Json& args, const char* key);
// `id` below 2^32, else absent.
std::optional<std::uint32_t> terminal(const platform::json::Json& args);
// `lines`, at most 2000; 200 by default.
std::size_t lines(const platform::json::Json& args);
// `wait_ms`, at most 30000; 10000 by default.
std::chrono::milliseconds wait(const platform::json::Json& args);

}  // namespace workspace::tool_args
