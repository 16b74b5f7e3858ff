#include "automations/scheduler.hpp"

#include <algorithm>
#include <unordered_set>

#include "harness/app_server.hpp"
#include "platform/runtime/runtime.hpp"

namespace scheduler {
namespace {

using automations::Automation;
using automations::AutomationStatus;
using automations::Run;
using automations::RunStatus;

void start_task(const asio::any_io_executor& executor, std::string name, asio::awaitable<void> task) {
  asio::co_spawn(executor, std::move(task),
                 [name = std::move(name)](std::exception_ptr e) { platform::runtime::log_task_failure(name, e); });
}

// The scheduler's own tasks follow it rather than keep it: it holds the harness
// connection whose bus the listener waits on, so a task holding the scheduler
// would keep the scheduler, the connection and itself alive for good. Each
// ends once the scheduler is gone.

// A periodic timer whose first tick is at once; a late tick is not made up in a burst.
asio::awaitable<void> run_timer(std::weak_ptr<Scheduler> scheduler) {
  asio::steady_timer timer{co_await asio::this_coro::executor};
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    if (auto self = scheduler.lock())
      self->tick();
    else
      co_return;
    next = std::max(next + tick_period, std::chrono::steady_clock::now());
    timer.expires_at(next);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<void> listen(std::weak_ptr<Scheduler> scheduler,
                             platform::runtime::Broadcast<harness::Notification>::Receiver receiver) {
  for (;;) {
    auto got = co_await receiver.recv();
    if (got) {
      auto self = scheduler.lock();
      if (!self) co_return;
      self->on_notification(*got);
      continue;
    }
    // Notifications missed while lagging are lost; a lost completion leaves its run
    // active until the harness is replaced.
    if (std::holds_alternative<platform::runtime::Closed>(got.error())) co_return;
  }
}

asio::awaitable<void> fire_and_forget(std::shared_ptr<Scheduler> self, Automation automation) {
  // The run history is a timer run's only trace; the outcome is not wanted here.
  (void)co_await self->fire(std::move(automation), automations::RunTrigger::schedule);
}

const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

}  // namespace

Instant system_now() { return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()); }

Harness Harness::of(std::shared_ptr<harness::AppServer> server) {
  Harness port;
  port.request = [server](std::string method, Json params) { return server->request(std::move(method), std::move(params)); };
  port.home = [server] { return server->home(); };
  port.subscribe = [server] { return server->subscribe(); };
  port.executor = server->executor();
  return port;
}

Scheduler::Scheduler(platform::webview::AppHandle app, Harness harness, Clock clock)
    : app_(std::move(app)), harness_(std::move(harness)), clock_(std::move(clock)) {}

std::shared_ptr<Scheduler> Scheduler::create(platform::webview::AppHandle app,
                                             std::shared_ptr<harness::AppServer> server) {
  return create(std::move(app), Harness::of(std::move(server)));
}

std::shared_ptr<Scheduler> Scheduler::create(platform::webview::AppHandle app, Harness harness, Clock clock) {
  return std::make_shared<Scheduler>(std::move(app), std::move(harness), std::move(clock));
}

void Scheduler::spawn() {
  start_task(harness_.executor, "automation timer", run_timer(weak_from_this()));
  // Subscribed here, before the first harness start, so no completion is missed.
  start_task(harness_.executor, "automation listener", listen(weak_from_this(), harness_.subscribe()));
}

tl::expected<automations::Store, std::string> Scheduler::store() const {
  auto home = harness_.home();
  if (!home) return tl::unexpected(std::string(harness::not_running));
  return automations::Store(std::filesystem::path(*home) / "automations");
}

void Scheduler::changed() const { app_.emit(changed_event, nullptr); }

std::int64_t Scheduler::now_ms() const { return clock_().time_since_epoch().count(); }

State Scheduler::snapshot() const {
  std::lock_guard guard(lock_);
  return state_;
}

std::optional<ActiveRun> Scheduler::take_active(const std::string& thread_id) {
  std::lock_guard guard(lock_);
  auto found = state_.active.find(thread_id);
  if (found == state_.active.end()) return std::nullopt;
  auto taken = std::move(found->second);
  state_.active.erase(found);
  return taken;
}

void Scheduler::tick() {
  auto store = this->store();
  if (!store) return;
  const auto now = clock_();
  const auto automations = store->list();
  std::vector<Automation> launch;
  {
    std::lock_guard guard(lock_);
    std::erase_if(state_.due, [&](const auto& entry) {
      return std::none_of(automations.begin(), automations.end(),
                          [&](const Automation& a) { return a.id == entry.first; });
    });
    for (const auto& automation : automations) {
      if (automation.status == AutomationStatus::paused) {
        state_.due.erase(automation.id);
        continue;
      }
      std::optional<Instant> due;
      if (auto stored = state_.due.find(automation.id); stored != state_.due.end()) due = stored->second;
      if (!due) due = next_occurrence(automation, now);
      if (!due) continue;
      if (now < *due) {
        state_.due[automation.id] = *due;
        continue;
      }
      if (auto next = next_occurrence(automation, now))
        state_.due[automation.id] = *next;
      else
        state_.due.erase(automation.id);
      // An occurrence that finds a run in progress is dropped, not postponed.
      const bool busy = std::any_of(state_.active.begin(), state_.active.end(),
                                    [&](const auto& entry) { return entry.second.automation_id == automation.id; });
      if (!busy) launch.push_back(automation);
    }
  }
  for (auto& automation : launch)
    start_task(harness_.executor, "automation run", fire_and_forget(shared_from_this(), std::move(automation)));
}

void Scheduler::on_notification(const harness::Notification& notification) {
  if (notification.method != "turn/completed") return;
  const Json* thread_id = member(notification.params, "threadId");
  if (!thread_id || !thread_id->is_string()) return;
  auto taken = take_active(thread_id->get<std::string>());
  if (!taken) return;

  Run run = std::move(taken->run);
  const Json* turn = member(notification.params, "turn");
  const Json* status = turn ? member(*turn, "status") : nullptr;
  run.status = RunStatus::failed;
  if (status && *status == "completed") run.status = RunStatus::completed;
  if (status && *status == "interrupted") run.status = RunStatus::interrupted;
  run.finished_at = now_ms();
  const Json* error = turn ? member(*turn, "error") : nullptr;
  const Json* message = error ? member(*error, "message") : nullptr;
  run.error = message && message->is_string() ? std::optional(message->get<std::string>()) : std::nullopt;

  if (auto store = this->store()) (void)store->record_run(taken->automation_id, run);
  changed();
}

void Scheduler::on_server_lost() {
  std::map<std::string, ActiveRun> taken;
  {
    std::lock_guard guard(lock_);
    taken.swap(state_.active);
  }
  const auto now = now_ms();
  auto store = this->store();
  for (auto& [thread_id, active] : taken) {
    active.run.status = RunStatus::failed;
    active.run.finished_at = now;
    active.run.error = std::string(server_lost_error);
    if (store) (void)store->record_run(active.automation_id, active.run);
  }
  changed();
}

void Scheduler::reconcile() {
  auto store = this->store();
  if (!store) return;
  // The runs this process still follows: those with a thread, and launches whose
  // thread has not answered yet (they are not left over from an earlier process).
  auto alive = [this] {
    std::lock_guard guard(lock_);
    std::unordered_set<std::string> ids(state_.launching.begin(), state_.launching.end());
    for (const auto& [thread_id, active] : state_.active) ids.insert(active.run.id);
    return ids;
  };
  const auto now = now_ms();
  for (const auto& automation : store->list()) {
    const auto runs = store->runs(automation.id);
    if (std::none_of(runs.begin(), runs.end(), [](const Run& r) { return r.status == RunStatus::running; })) continue;
    // Settled under the history's lock, against the maps as they are at that moment,
    // so a launch recorded meanwhile is neither lost nor marked.
    (void)store->update_runs(automation.id, [&](std::vector<Run>& stored) {
      const auto ids = alive();
      for (auto& run : stored) {
        if (run.status != RunStatus::running || ids.contains(run.id)) continue;
        run.status = RunStatus::interrupted;
        run.finished_at = now;
        run.error = std::string(app_closed_error);
      }
    });
  }
  changed();
}

}  // namespace scheduler
