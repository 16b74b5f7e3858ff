// What the page's automation commands do through the scheduler: list with next run
// times and histories, save, pause or resume, delete and run at once. All but
// `run_now` run on the GUI thread and keep their time under the state lock short.
#include "automations/scheduler.hpp"

namespace scheduler {
namespace {

using automations::Automation;

std::int64_t milliseconds(Instant instant) { return instant.time_since_epoch().count(); }

}  // namespace

tl::expected<platform::json::Record, std::string> Scheduler::views() {
  auto store = this->store();
  if (!store) return tl::unexpected(store.error());
  const auto now = clock_();
  auto list = platform::json::Record::array();
  std::lock_guard guard(lock_);
  for (const auto& automation : store->list()) {
    auto view = automations::to_json(automation);
    std::optional<Instant> next;
    if (automation.status == automations::AutomationStatus::active) {
      const auto due = state_.due.find(automation.id);
      next = due != state_.due.end() ? std::optional(due->second) : next_occurrence(automation, now);
    }
    view["nextRunAt"] = next ? platform::json::Record(milliseconds(*next)) : platform::json::Record(nullptr);
    auto runs = platform::json::Record::array();
    for (const auto& run : store->runs(automation.id)) runs.push_back(automations::to_json(run));
    view["runs"] = std::move(runs);
    list.push_back(std::move(view));
  }
  return list;
}

tl::expected<Automation, std::string> Scheduler::save(const Json& value) {
  auto store = this->store();
  if (!store) return tl::unexpected(store.error());
  auto automation = automations::automation_from_json(value);
  if (!automation) return tl::unexpected(automation.error());
  if (auto rule = schedule::Rule::parse(automation->rrule); !rule) return tl::unexpected(rule.error());
  // Only tested trimmed: the texts are stored as they came.
  if (platform::text::trim(automation->name).empty() || platform::text::trim(automation->prompt).empty())
    return tl::unexpected(std::string(needs_name_and_prompt));

  const auto now = now_ms();
  if (automation->id.empty()) {
    automation->id = automations::new_id();
    automation->created_at = now;
  }
  automation->updated_at = now;
  if (auto saved = store->save(*automation); !saved) return tl::unexpected(saved.error());
  {
    std::lock_guard guard(lock_);
    state_.due.erase(automation->id);
  }
  changed();
  return automation;
}

tl::expected<void, std::string> Scheduler::set_status(const std::string& id, automations::AutomationStatus status) {
  auto store = this->store();
  if (!store) return tl::unexpected(store.error());
  auto automation = store->get(id);
  if (!automation) return tl::unexpected(automation.error());
  automation->status = status;
  automation->updated_at = now_ms();
  if (auto saved = store->save(*automation); !saved) return tl::unexpected(saved.error());
  {
    std::lock_guard guard(lock_);
    state_.due.erase(id);
  }
  changed();
  return {};
}

tl::expected<void, std::string> Scheduler::remove(const std::string& id) {
  auto store = this->store();
  if (!store) return tl::unexpected(store.error());
  // Runs in flight keep going; their last record then fails because the folder is gone.
  if (auto removed = store->remove(id); !removed) return tl::unexpected(removed.error());
  {
    std::lock_guard guard(lock_);
    state_.due.erase(id);
  }
  changed();
  return {};
}

asio::awaitable<tl::expected<automations::Run, std::string>> Scheduler::run_now(std::string id) {
  auto store = this->store();
  if (!store) co_return tl::unexpected(store.error());
  auto automation = store->get(id);
  if (!automation) co_return tl::unexpected(automation.error());
  // Neither the status nor runs in flight are consulted: a run by hand always starts.
  co_return co_await fire(std::move(*automation), automations::RunTrigger::manual);
}

}  // namespace scheduler
