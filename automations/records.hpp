// The automation and run records: what `automation.toml` and `runs.json` hold and
// what the page sends and receives. Plain values and pure readers/writers, callable
// from any thread; reader failures carry the decoder texts that reach the page.
// Files and folders are the store's business (store.hpp), rules the scheduler's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "platform/json/json.hpp"

namespace automations {

enum class AutomationStatus { active, paused };
enum class Access { read_only, workspace_write, danger_full_access };
enum class RunStatus { running, completed, failed, interrupted };
enum class RunTrigger { schedule, manual };

std::string_view to_text(AutomationStatus value);
std::string_view to_text(Access value);
std::string_view to_text(RunStatus value);
std::string_view to_text(RunTrigger value);

// The kind a record gets when its file or object names none.
std::string default_kind();

struct Automation {
  std::uint32_t version = 1;
  std::string id;
  std::string kind = default_kind();
  std::string name;
  std::string prompt;
  AutomationStatus status = AutomationStatus::active;
  std::string rrule;
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;
  Access access = Access::workspace_write;
  std::vector<std::string> cwds;
  std::int64_t created_at = 0;  // milliseconds since the Unix epoch, UTC
  std::int64_t updated_at = 0;

  bool operator==(const Automation&) const = default;
};

struct Run {
  std::string id;
  std::optional<std::string> thread_id;
  RunTrigger trigger = RunTrigger::schedule;
  RunStatus status = RunStatus::running;
  std::int64_t started_at = 0;  // milliseconds since the Unix epoch, UTC
  std::optional<std::int64_t> finished_at;
  std::optional<std::string> error;

  bool operator==(const Run&) const = default;
};

// The page's JSON. Keys other than the record's are skipped; an array of the
// thirteen values in field order is accepted too.
tl::expected<Automation, std::string> automation_from_json(const platform::json::Json& value);
tl::expected<Automation, std::string> automation_from_json(const platform::json::Record& value);
// Fields in declaration order; `model` and `reasoning_effort` only when present.
platform::json::Record to_json(const Automation& automation);
// Compact text of `to_json`.
std::string to_json_text(const Automation& automation);

// The `status` argument of the status command.
tl::expected<AutomationStatus, std::string> automation_status_from_json(const platform::json::Json& value);

// The text of `automation.toml`.
tl::expected<Automation, std::string> automation_from_toml(std::string_view text);
std::string to_toml(const Automation& automation);

// All seven keys, absent values as null.
platform::json::Record to_json(const Run& run);
std::string to_json_text(const Run& run);

// The text of `runs.json`: one array of runs. Duplicate keys of a run are found
// while parsing, before the parser's last-one-wins could hide them.
tl::expected<std::vector<Run>, std::string> runs_from_json_text(std::string_view text);
// Indented by two spaces, no newline after the closing bracket.
std::string runs_to_json_text(const std::vector<Run>& runs);

}  // namespace automations
