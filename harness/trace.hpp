// Per-turn traces of a thread, read from its rollout log under the harness
// home: the commands the agent ran, the tools it called, its reasoning, and
// anchors where the harness's own reported items go. Plain blocking file work
// on the caller's thread (the command runs inside the dispatcher); nothing is
// cached between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "platform/json/json.hpp"

namespace harness::trace {

using platform::json::Json;
using platform::json::Record;

struct TraceEntry {
  enum class Kind { anchor, reasoning, command, tool };
  Kind kind = Kind::anchor;
  std::string id;
  std::string text;  // the reasoning text, the command line or the tool's name
  Json arguments;    // a tool's parsed arguments
  std::optional<std::string> output;
  std::optional<std::int64_t> exit_code;
  std::optional<std::int64_t> duration_ms;

  // {"kind", then the kind's members in their fixed order; absent values as null}.
  Record to_json() const;
};

struct TurnTrace {
  std::string turn_id;
  std::vector<TraceEntry> entries;
  Record to_json() const;  // {"turnId","entries"}
};

Record to_json(const std::vector<TurnTrace>& traces);

// The path check ("not a session file: {path}" when the home is unknown, the
// path lies outside it, climbs with "..", or is not a .jsonl file), then the read.
tl::expected<std::vector<TurnTrace>, std::string> thread_trace(const std::optional<std::string>& home,
                                                               const std::string& path);

// Reads a rollout log; stops quietly at the first line that is not UTF-8.
tl::expected<std::vector<TurnTrace>, std::string> read_trace(const std::string& path);

// What a shell-like call ran: "command", else "cmd", as text or joined words;
// otherwise the arguments' compact JSON.
std::string command_text(const Json& arguments);

// Texts over 65536 bytes are cut on a character boundary and marked.
std::string clamp(std::string text);

// The "Exit code:" and "Wall time:" header lines of a command's output and the
// body after its "Output:" line (the whole text when there is none).
struct CommandOutput {
  std::optional<std::int64_t> exit_code;
  std::optional<std::int64_t> duration_ms;
  std::string body;
};
CommandOutput parse_command_output(std::string_view text);

}  // namespace harness::trace
