#include "harness/trace.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <utility>

namespace harness::trace {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t clamp_limit = 65536;
constexpr std::string_view truncated_marker = "\n\u2026 output truncated";

constexpr std::array anchor_events = {
    "agent_message",       "agent_reasoning",     "web_search_end",    "item_completed",
    "patch_apply_end",     "mcp_tool_call_end",   "context_compacted", "sub_agent_activity",
    "entered_review_mode", "exited_review_mode",  "image_generation_end",
};

enum class ToolKind { command, skipped, tool };

ToolKind tool_kind(std::string_view name) {
  if (name == "shell" || name == "shell_command" || name == "exec_command" || name == "container.exec") {
    return ToolKind::command;
  }
  if (name == "edit" || name == "write_file" || name == "apply_patch" || name == "update_plan" ||
      name.starts_with("mcp__")) {
    return ToolKind::skipped;
  }
  return ToolKind::tool;
}

std::string text_or(const Json& object, const char* key, std::string fallback = {}) {
  if (!object.is_object()) return fallback;
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// A signed decimal: an optional sign, then digits only, in range.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  if (s.empty() || (plus && s.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Seconds as written after "Wall time:", into whole milliseconds.
std::optional<std::int64_t> parse_wall_time(std::string_view s) {
  s = platform::text::trim(s);
  while (s.ends_with("seconds")) s.remove_suffix(7);
  s = platform::text::trim(s);
  bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  if (s.empty() || (plus && s.front() == '-')) return std::nullopt;
  double seconds = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), seconds);
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  double ms = std::round(seconds * 1000.0);  // halves away from zero
  if (std::isnan(ms)) return 0;
  if (ms >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (ms <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

bool under(const fs::path& path, const fs::path& home) {
  auto p = path.begin();
  for (const auto& part : home) {
    if (part.empty()) continue;  // a trailing separator
    if (p == path.end() || *p != part) return false;
    ++p;
  }
  return true;
}

class Parser {
 public:
  void line(const Json& record) {
    const std::string type = text_or(record, "type");
    const Json payload = record.is_object() ? record.value("payload", Json{}) : Json{};
    const std::string kind = text_or(payload, "type");
    if (type == "event_msg") {
      if (kind == "task_started" && payload.contains("turn_id") && payload["turn_id"].is_string()) {
        turns_.push_back(TurnTrace{payload["turn_id"].get<std::string>(), {}});
      } else if (std::find(anchor_events.begin(), anchor_events.end(), kind) != anchor_events.end()) {
        push(TraceEntry{});
      }
    } else if (type == "response_item") {
      const std::string call_id = text_or(payload, "call_id");
      if (kind == "function_call") call(payload, call_id);
      else if (kind == "function_call_output") output(payload, call_id);
      else if (kind == "reasoning") reasoning(payload);
    }
  }

  std::vector<TurnTrace> take() { return std::move(turns_); }

 private:
  void push(TraceEntry entry) {
    if (!turns_.empty()) turns_.back().entries.push_back(std::move(entry));
  }

  void call(const Json& payload, const std::string& call_id) {
    const std::string name = text_or(payload, "name");
    const auto tool = tool_kind(name);
    if (tool == ToolKind::skipped) return;
    Json args;
    if (auto text = payload.find("arguments"); text != payload.end() && text->is_string()) {
      if (auto parsed = platform::json::parse(text->get_ref<const std::string&>())) args = std::move(*parsed);
    }
    TraceEntry entry;
    entry.id = call_id;
    if (tool == ToolKind::command) {
      entry.kind = TraceEntry::Kind::command;
      entry.text = command_text(args);
    } else {
      entry.kind = TraceEntry::Kind::tool;
      entry.text = name;
      entry.arguments = std::move(args);
    }
    push(std::move(entry));
  }

  void output(const Json& payload, const std::string& call_id) {
    if (turns_.empty()) return;
    std::string text;
    if (auto found = payload.find("output"); found != payload.end()) {
      text = found->is_string() ? found->get<std::string>() : platform::json::dump(*found);
    }
    auto& entries = turns_.back().entries;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->kind != TraceEntry::Kind::command && it->kind != TraceEntry::Kind::tool) continue;
      if (it->id != call_id) continue;
      if (it->kind == TraceEntry::Kind::tool) {
        it->output = clamp(std::move(text));
      } else {
        auto parsed = parse_command_output(text);
        it->exit_code = parsed.exit_code;
        it->duration_ms = parsed.duration_ms;
        it->output = clamp(std::move(parsed.body));
      }
      return;
    }
  }

  void reasoning(const Json& payload) {
    std::string joined;
    bool first = true;
    for (const char* part : {"summary", "content"}) {
      auto list = payload.find(part);
      if (list == payload.end() || !list->is_array()) continue;
      for (const auto& item : *list) {
        if (!item.is_object() || !item.contains("text") || !item["text"].is_string()) continue;
        // An empty text still takes its place: two empty ones make an entry
        // of their own, and every later entry's number counts it.
        if (!std::exchange(first, false)) joined += "\n\n";
        joined += item["text"].get<std::string>();
      }
    }
    if (joined.empty()) return;
    TraceEntry entry;
    entry.kind = TraceEntry::Kind::reasoning;
    entry.id = "rollout-reasoning-" + std::to_string(++reasoning_count_);
    entry.text = std::move(joined);
    push(std::move(entry));
  }

  std::vector<TurnTrace> turns_;
  std::uint64_t reasoning_count_ = 0;
};

template <class T>
Record or_null(const std::optional<T>& value) {
  return value ? Record(*value) : Record();
}

}  // namespace

Record TraceEntry::to_json() const {
  Record out;
  switch (kind) {
    case Kind::anchor: out["kind"] = "anchor"; break;
    case Kind::reasoning:
      out["kind"] = "reasoning";
      out["id"] = id;
      out["text"] = text;
      break;
    case Kind::command:
      out["kind"] = "command";
      out["id"] = id;
      out["command"] = text;
      out["output"] = or_null(output);
      out["exitCode"] = or_null(exit_code);
      out["durationMs"] = or_null(duration_ms);
      break;
    case Kind::tool:
      out["kind"] = "tool";
      out["id"] = id;
      out["tool"] = text;
      out["arguments"] = Record(arguments);
      out["output"] = or_null(output);
      break;
  }
  return out;
}

Record TurnTrace::to_json() const {
  Record out;
  out["turnId"] = turn_id;
  out["entries"] = Record::array();
  for (const auto& entry : entries) out["entries"].push_back(entry.to_json());
  return out;
}

Record to_json(const std::vector<TurnTrace>& traces) {
  Record out = Record::array();
  for (const auto& turn : traces) out.push_back(turn.to_json());
  return out;
}

tl::expected<std::vector<TurnTrace>, std::string> thread_trace(const std::optional<std::string>& home,
                                                               const std::string& path) {
  const fs::path file{path};
  bool climbs = std::any_of(file.begin(), file.end(), [](const fs::path& part) { return part == ".."; });
  if (!home || climbs || file.extension() != ".jsonl" || !under(file, fs::path{*home})) {
    return tl::unexpected("not a session file: " + path);
  }
  return read_trace(path);
}

tl::expected<std::vector<TurnTrace>, std::string> read_trace(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  if (!in) return tl::unexpected(path + ": " + std::strerror(errno));
  Parser parser;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!platform::text::is_valid_utf8(line)) break;
    if (auto record = platform::json::parse(line)) parser.line(*record);
  }
  return parser.take();
}

std::string command_text(const Json& arguments) {
  const Json* command = nullptr;
  if (arguments.is_object()) {
    if (auto found = arguments.find("command"); found != arguments.end()) command = &*found;
    else if (auto cmd = arguments.find("cmd"); cmd != arguments.end()) command = &*cmd;
  }
  if (command && command->is_string()) return command->get<std::string>();
  if (command && command->is_array()) {
    std::string joined;
    bool first = true;
    for (const auto& word : *command) {
      if (!word.is_string()) continue;
      if (!first) joined += ' ';
      joined += word.get<std::string>();
      first = false;
    }
    return joined;
  }
  return platform::json::dump(arguments);
}

std::string clamp(std::string text) {
  if (text.size() <= clamp_limit) return text;
  text.resize(platform::text::utf8_boundary(text, clamp_limit));
  text += truncated_marker;
  return text;
}

CommandOutput parse_command_output(std::string_view text) {
  CommandOutput out;
  std::size_t at = 0;
  while (true) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) break;  // ran out: the whole text is the body
    std::string_view line = text.substr(at, end - at);
    if (line.starts_with("Exit code: ")) {
      out.exit_code = parse_i64(platform::text::trim(line.substr(11)));
    } else if (line.starts_with("Wall time: ")) {
      out.duration_ms = parse_wall_time(line.substr(11));
    } else {
      if (platform::text::trim(line) == "Output:") {
        out.body = std::string{text.substr(end + 1)};
        return out;
      }
      break;
    }
    at = end + 1;
  }
  out.body = std::string{text};
  return out;
}

}  // namespace harness::trace
