// How the workspace tools read their arguments: a member that is missing, or
// looked up in a value that is not an object, reads as null. The terminal
// tools' numbers count only as non-negative JSON integers, so fractions,
// strings and negative numbers fall back to the default. Pure functions.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json.hpp"

namespace workspace::tool_args {

const platform::json::Json& member(const platform::json::Json& args, const char* key);
// `id` below 2^32, else absent.
std::optional<std::uint32_t> terminal(const platform::json::Json& args);
// `lines`, at most 2000; 200 by default.
std::size_t lines(const platform::json::Json& args);
// `wait_ms`, at most 30000; 10000 by default.
std::chrono::milliseconds wait(const platform::json::Json& args);

// The browser tools'.
// `element`: a non-negative JSON integer, else absent.
std::optional<std::uint64_t> element(const platform::json::Json& args);
// `key` when it is any JSON number, as a double.
std::optional<double> number(const platform::json::Json& args, const char* key);
// `key` when it is a string.
std::optional<std::string> text(const platform::json::Json& args, const char* key);
// `key` as compact JSON, "null" when missing.
std::string compact(const platform::json::Json& args, const char* key);
// `pixels`: a JSON integer clamped to -20000..20000; 600 by default (and for
// an unsigned number past the signed range).
std::int64_t pixels(const platform::json::Json& args);

}  // namespace workspace::tool_args

namespace workspace {

// The full path the agent's `path` names: `path` alone when it is absolute or
// there is no root, else root and path joined; rebuilt from its components
// (repeated and trailing separators and inner "." dropped, ".." kept as it is)
// and shown as text with invalid UTF-8 replaced.
std::string resolve_path(const std::optional<std::string>& root, const std::string& path);

}  // namespace workspace
