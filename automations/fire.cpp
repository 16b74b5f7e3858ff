// Launching one run: the run record, then "config/read", "thread/start",
// "thread/name/set" and "turn/start" on the harness, then the record again.
#include <algorithm>

#include "automations/scheduler.hpp"

namespace scheduler {
namespace {

using automations::Automation;
using automations::Run;
using automations::RunStatus;

// The client's own tool servers stay out of an automation's thread; every other
// configured server stays as the harness has it.
constexpr std::string_view own_tool_servers[] = {"computer", "workspace"};

Json thread_start_params(const Automation& automation) {
  Json params = Json::object();
  params["approvalPolicy"] = "never";
  params["sandbox"] = automations::to_text(automation.access);
  params["serviceName"] = "brivane_desktop_automation";
  // Sent exactly as stored: only a lone "~" means "no particular folder".
  if (!automation.cwds.empty() && automation.cwds.front() != "~") params["cwd"] = automation.cwds.front();
  if (automation.model) params["model"] = *automation.model;
  return params;
}

Json tool_overrides(const Json& config_read) {
  Json overrides = Json::object();
  const Json* servers = nullptr;
  if (config_read.is_object() && config_read.contains("config") && config_read["config"].is_object() &&
      config_read["config"].contains("mcp_servers"))
    servers = &config_read["config"]["mcp_servers"];
  for (const auto name : own_tool_servers) {
    if (servers && servers->is_object() && servers->contains(name) && (*servers)[std::string(name)].is_object())
      overrides["mcp_servers." + std::string(name) + ".enabled"] = false;
  }
  return overrides;
}

Json turn_start_params(const std::string& thread_id, const Automation& automation) {
  Json text = Json::object();
  text["type"] = "text";
  text["text"] = automation.prompt;
  Json params = Json::object();
  params["threadId"] = thread_id;
  params["input"] = Json::array({std::move(text)});
  if (automation.reasoning_effort) params["effort"] = *automation.reasoning_effort;
  return params;
}

}  // namespace

asio::awaitable<tl::expected<void, std::string>> Scheduler::start_thread(const Automation& automation, Run& run) {
  auto params = thread_start_params(automation);
  auto config = co_await harness_.request("config/read", Json::object());
  if (!config) co_return tl::unexpected(config.error());
  if (auto overrides = tool_overrides(*config); !overrides.empty()) params["config"] = std::move(overrides);

  auto started = co_await harness_.request("thread/start", std::move(params));
  if (!started) co_return tl::unexpected(started.error());
  const Json* thread = started->is_object() && started->contains("thread") ? &(*started)["thread"] : nullptr;
  if (!thread || !thread->is_object() || !thread->contains("id") || !(*thread)["id"].is_string())
    co_return tl::unexpected(std::string("thread/start returned no thread id"));
  const auto thread_id = (*thread)["id"].get<std::string>();

  run.thread_id = thread_id;
  {
    std::lock_guard guard(lock_);
    state_.active.insert_or_assign(thread_id, ActiveRun{run, automation.id});
  }

  Json name = Json::object();
  name["threadId"] = thread_id;
  name["name"] = automation.name;
  (void)co_await harness_.request("thread/name/set", std::move(name));

  auto turn = co_await harness_.request("turn/start", turn_start_params(thread_id, automation));
  if (!turn) co_return tl::unexpected(turn.error());
  co_return tl::expected<void, std::string>{};
}

asio::awaitable<tl::expected<Run, std::string>> Scheduler::fire(Automation automation,
                                                                automations::RunTrigger trigger) {
  auto store = this->store();
  if (!store) co_return tl::unexpected(store.error());

  Run run;
  run.id = automations::new_id();
  run.trigger = trigger;
  run.status = RunStatus::running;
  run.started_at = now_ms();
  {
    std::lock_guard guard(lock_);
    state_.launching.insert(run.id);
  }
  // Whatever way this launch ends, it no longer shields its run from `reconcile`.
  struct Settle {
    Scheduler& self;
    std::string run_id;
    ~Settle() {
      std::lock_guard guard(self.lock_);
      self.state_.launching.erase(run_id);
    }
  } settle{*this, run.id};

  if (auto recorded = store->record_run(automation.id, run); !recorded) co_return tl::unexpected(recorded.error());
  changed();

  auto started = co_await start_thread(automation, run);
  if (started) {
    // The completion may have been handled already; its record is the one that stands.
    auto recorded = store->update_runs(automation.id, [&run](std::vector<Run>& runs) {
      const auto same = std::find_if(runs.begin(), runs.end(), [&run](const Run& r) { return r.id == run.id; });
      if (same == runs.end())
        runs.insert(runs.begin(), run);
      else if (same->status == RunStatus::running)
        *same = run;
    });
    if (!recorded) co_return tl::unexpected(recorded.error());
    changed();
    co_return run;
  }

  if (run.thread_id) (void)take_active(*run.thread_id);
  run.status = RunStatus::failed;
  run.finished_at = now_ms();
  run.error = started.error();
  if (auto recorded = store->record_run(automation.id, run); !recorded) co_return tl::unexpected(recorded.error());
  changed();
  co_return tl::unexpected(started.error());
}

}  // namespace scheduler
