// The bridge's request line before anything is served: the checks a line must
// pass, and what a checked request asks for. Pure functions, no I/O: the
// connection's task (bridge.cpp) reads the line, then runs what it asks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace workspace::bridge {

// Equal in length and in every byte, looked at whole whatever the first
// difference.
bool same_token(std::string_view given, std::string_view token) noexcept;

// The request object of one line: valid UTF-8 that parses (within the JSON
// nesting limit) as an object whose "token" is a string equal to `token`.
// Nullopt for any other line; the connection then closes without a reply.
std::optional<platform::json::Json> checked_request(std::string_view token, std::string_view line);

// What a checked request asks for: the guard check of the window kind in
// "guard" when that is a string; else the tool named by "tool" ("" when that
// is missing or not a string) with "args" (null when missing), moved out of
// the request (a copy would recurse once per level of nesting).
struct Asked {
  std::optional<std::string> guard;
  std::string tool;
  platform::json::Json args;
};
Asked asked_of(platform::json::Json request);

}  // namespace workspace::bridge
