#include "automations/records.hpp"

#include <fmt/format.h>

#include <array>

#include "automations/decode.hpp"

namespace automations {
namespace {

using decode::Error;
using decode::Source;
using decode::Value;

const std::vector<std::string_view> automation_status_texts{"ACTIVE", "PAUSED"};
const std::vector<std::string_view> access_texts{"read-only", "workspace-write", "danger-full-access"};
const std::vector<std::string_view> run_status_texts{"running", "completed", "failed", "interrupted"};
const std::vector<std::string_view> run_trigger_texts{"schedule", "manual"};

template <class E>
tl::expected<E, Error> read_enum(const Value& value, const std::vector<std::string_view>& texts, Source source) {
  return decode::read_variant(value, texts, source).map([](std::size_t i) { return static_cast<E>(i); });
}

// Field numbers in declaration order; the array form reads them by position.
enum AutomationField {
  f_version, f_id, f_kind, f_name, f_prompt, f_status, f_rrule, f_model, f_reasoning_effort, f_access,
  f_cwds, f_created_at, f_updated_at, automation_field_count
};
constexpr std::array<std::string_view, automation_field_count> automation_keys{
    "version", "id",     "kind",   "name",  "prompt",     "status",    "rrule",
    "model",   "reasoning_effort", "access", "cwds", "created_at", "updated_at"};
constexpr std::array<bool, automation_field_count> automation_required{
    false, true, false, true, true, true, true, false, false, false, false, true, true};

// Reads one field's value into the record; the caller has checked the key.
tl::expected<void, Error> read_automation_field(Automation& a, int field, const Value& v, Source source) {
  auto assign = [](auto& target, auto result) -> tl::expected<void, Error> {
    if (!result) return tl::unexpected(result.error());
    target = std::move(*result);
    return {};
  };
  switch (field) {
    case f_version: return assign(a.version, decode::read_u32(v));
    case f_id: return assign(a.id, decode::read_string(v));
    case f_kind: return assign(a.kind, decode::read_string(v));
    case f_name: return assign(a.name, decode::read_string(v));
    case f_prompt: return assign(a.prompt, decode::read_string(v));
    case f_status: return assign(a.status, read_enum<AutomationStatus>(v, automation_status_texts, source));
    case f_rrule: return assign(a.rrule, decode::read_string(v));
    case f_model: return assign(a.model, decode::read_optional_string(v));
    case f_reasoning_effort: return assign(a.reasoning_effort, decode::read_optional_string(v));
    case f_access: return assign(a.access, read_enum<Access>(v, access_texts, source));
    case f_cwds: return assign(a.cwds, decode::read_string_list(v));
    case f_created_at: return assign(a.created_at, decode::read_i64(v));
    case f_updated_at: return assign(a.updated_at, decode::read_i64(v));
  }
  return {};
}

enum RunField { r_id, r_thread_id, r_trigger, r_status, r_started_at, r_finished_at, r_error, run_field_count };
constexpr std::array<std::string_view, run_field_count> run_keys{"id",        "threadId",   "trigger", "status",
                                                                 "startedAt", "finishedAt", "error"};
constexpr std::array<bool, run_field_count> run_required{true, false, true, true, true, false, false};

tl::expected<void, Error> read_run_field(Run& r, int field, const Value& v) {
  auto assign = [](auto& target, auto result) -> tl::expected<void, Error> {
    if (!result) return tl::unexpected(result.error());
    target = std::move(*result);
    return {};
  };
  switch (field) {
    case r_id: return assign(r.id, decode::read_string(v));
    case r_thread_id: return assign(r.thread_id, decode::read_optional_string(v));
    case r_trigger: return assign(r.trigger, read_enum<RunTrigger>(v, run_trigger_texts, Source::json));
    case r_status: return assign(r.status, read_enum<RunStatus>(v, run_status_texts, Source::json));
    case r_started_at: return assign(r.started_at, decode::read_i64(v));
    case r_finished_at: return assign(r.finished_at, decode::read_optional_i64(v));
    case r_error: return assign(r.error, decode::read_optional_string(v));
  }
  return {};
}

// The shared shape of both record readers: a map visited key by key (unknown keys
// skipped, a repeated key refused, required keys checked in declaration order once
// the keys are exhausted), or a sequence of the values in field order.
template <class Record, std::size_t N, class ReadField>
tl::expected<Record, Error> read_record(const Value& value, const std::array<std::string_view, N>& keys,
                                        const std::array<bool, N>& required, std::string_view name,
                                        bool defaults_in_sequence, ReadField read_field) {
  Record record;
  std::array<bool, N> seen{};
  if (value.kind == Value::Kind::object) {
    for (const auto& [key, item] : value.members) {
      std::size_t field = 0;
      while (field < N && keys[field] != key) ++field;
      if (field == N) continue;
      if (seen[field]) return tl::unexpected(decode::duplicate_field(key));
      seen[field] = true;
      if (auto read = read_field(record, static_cast<int>(field), item); !read)
        return tl::unexpected(read.error());
    }
    for (std::size_t field = 0; field < N; ++field)
      if (required[field] && !seen[field]) return tl::unexpected(decode::missing_field(keys[field]));
    return record;
  }
  if (value.kind == Value::Kind::array) {
    const auto expected = fmt::format("struct {} with {} elements", name, N);
    for (std::size_t field = 0; field < N; ++field) {
      if (field >= value.items.size()) {
        if (required[field] || !defaults_in_sequence) return tl::unexpected(decode::invalid_length(field, expected));
        continue;
      }
      if (auto read = read_field(record, static_cast<int>(field), value.items[field]); !read)
        return tl::unexpected(read.error());
    }
    if (value.items.size() > N)
      return tl::unexpected(decode::invalid_length(value.items.size(), "fewer elements in array"));
    return record;
  }
  return tl::unexpected(decode::invalid_type(value, fmt::format("struct {}", name)));
}

}  // namespace

namespace decode {

tl::expected<Automation, Error> automation(const Value& value, Source source) {
  return read_record<Automation>(value, automation_keys, automation_required, "Automation", true,
                                 [source](Automation& a, int field, const Value& v) {
                                   return read_automation_field(a, field, v, source);
                                 });
}

tl::expected<Run, Error> run(const Value& value) {
  return read_record<Run>(value, run_keys, run_required, "Run", false, read_run_field);
}

}  // namespace decode

std::string_view to_text(AutomationStatus value) { return automation_status_texts[static_cast<std::size_t>(value)]; }
std::string_view to_text(Access value) { return access_texts[static_cast<std::size_t>(value)]; }
std::string_view to_text(RunStatus value) { return run_status_texts[static_cast<std::size_t>(value)]; }
std::string_view to_text(RunTrigger value) { return run_trigger_texts[static_cast<std::size_t>(value)]; }

std::string default_kind() { return "cron"; }

tl::expected<Automation, std::string> automation_from_json(const platform::json::Json& value) {
  return decode::automation(decode::from_json(value), Source::json);
}

tl::expected<Automation, std::string> automation_from_json(const platform::json::Record& value) {
  return decode::automation(decode::from_json(value), Source::json);
}

tl::expected<AutomationStatus, std::string> automation_status_from_json(const platform::json::Json& value) {
  return read_enum<AutomationStatus>(decode::from_json(value), automation_status_texts, Source::json);
}

platform::json::Record to_json(const Automation& a) {
  platform::json::Record out = platform::json::Record::object();
  out["version"] = a.version;
  out["id"] = a.id;
  out["kind"] = a.kind;
  out["name"] = a.name;
  out["prompt"] = a.prompt;
  out["status"] = to_text(a.status);
  out["rrule"] = a.rrule;
  if (a.model) out["model"] = *a.model;
  if (a.reasoning_effort) out["reasoning_effort"] = *a.reasoning_effort;
  out["access"] = to_text(a.access);
  out["cwds"] = a.cwds;
  out["created_at"] = a.created_at;
  out["updated_at"] = a.updated_at;
  return out;
}

platform::json::Record to_json(const Run& r) {
  platform::json::Record out = platform::json::Record::object();
  out["id"] = r.id;
  out["threadId"] = r.thread_id ? platform::json::Record(*r.thread_id) : platform::json::Record(nullptr);
  out["trigger"] = to_text(r.trigger);
  out["status"] = to_text(r.status);
  out["startedAt"] = r.started_at;
  out["finishedAt"] = r.finished_at ? platform::json::Record(*r.finished_at) : platform::json::Record(nullptr);
  out["error"] = r.error ? platform::json::Record(*r.error) : platform::json::Record(nullptr);
  return out;
}

namespace {
// Records may carry text that is not valid UTF-8 (a hand-edited file); the writer
// replaces bad bytes instead of failing the whole save.
std::string dump(const platform::json::Record& value, int indent) {
  return value.dump(indent, ' ', false, platform::json::Record::error_handler_t::replace);
}
}  // namespace

std::string to_json_text(const Automation& automation) { return dump(to_json(automation), -1); }
std::string to_json_text(const Run& run) { return dump(to_json(run), -1); }

std::string runs_to_json_text(const std::vector<Run>& runs) {
  auto array = platform::json::Record::array();
  for (const auto& run : runs) array.push_back(to_json(run));
  return dump(array, 2);
}

tl::expected<std::vector<Run>, std::string> runs_from_json_text(std::string_view text) {
  auto value = decode::parse_json_keeping_repeats(text);
  if (!value) return tl::unexpected(value.error());
  if (value->kind != Value::Kind::array) return tl::unexpected(decode::invalid_type(*value, "a sequence"));
  std::vector<Run> runs;
  runs.reserve(value->items.size());
  for (const auto& item : value->items) {
    auto run = decode::run(item);
    if (!run) return tl::unexpected(run.error());
    runs.push_back(std::move(*run));
  }
  return runs;
}

}  // namespace automations
