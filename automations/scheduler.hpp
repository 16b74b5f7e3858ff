// The scheduler: turns stored automations into harness runs. A timer task looks at
// every automation every 10 seconds and starts the due ones as harness threads; a
// listener on the harness's notification bus completes runs when their turn ends;
// the harness start calls `on_server_lost` and `reconcile` to settle runs cut
// short. It also serves the page's automation commands (views, save, status,
// delete) on the GUI thread. One blocking mutex guards the due and active maps and
// is held only for map work and the due-time searches, never across a harness
// request, a file write or an event. It does not parse rules (rule.hpp) or lay out
// files (store.hpp).
#pragma once

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "automations/records.hpp"
#include "automations/rule.hpp"
#include "automations/store.hpp"
#include "harness/server_status.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/sync.hpp"
#include "platform/webview/app_handle.hpp"

namespace harness {
class AppServer;
}

namespace scheduler {

using platform::json::Json;
using schedule::Instant;

inline constexpr auto tick_period = std::chrono::seconds(10);
inline constexpr std::string_view changed_event = "automations-changed";
inline constexpr std::string_view server_lost_error = "The Brivane harness stopped during this run.";
inline constexpr std::string_view app_closed_error = "The app closed before this run finished.";
inline constexpr std::string_view needs_name_and_prompt = "An automation needs a name and a prompt.";

// What the scheduler uses of the harness connection. `of` wires the real one;
// tests hand in their own functions.
struct Harness {
  using Reply = tl::expected<Json, std::string>;
  std::function<asio::awaitable<Reply>(std::string method, Json params)> request;
  // The harness home while the harness is ready.
  std::function<std::optional<std::string>()> home;
  std::function<platform::runtime::Broadcast<harness::Notification>::Receiver()> subscribe;
  asio::any_io_executor executor;

  static Harness of(std::shared_ptr<harness::AppServer> server);
};

// The current time; injectable so tests need not wait for real minutes.
using Clock = std::function<Instant()>;
Instant system_now();

struct ActiveRun {
  automations::Run run;  // as it stood when its thread started
  std::string automation_id;
};

struct State {
  std::map<std::string, Instant> due;         // automation id -> next start
  std::map<std::string, ActiveRun> active;    // harness thread id -> run
  std::set<std::string> launching;            // run ids recorded but not yet settled by `fire`
};

class Scheduler : public std::enable_shared_from_this<Scheduler> {
 public:
  // Both maps empty; reads no file and cannot fail.
  static std::shared_ptr<Scheduler> create(platform::webview::AppHandle app, std::shared_ptr<harness::AppServer> server);
  static std::shared_ptr<Scheduler> create(platform::webview::AppHandle app, Harness harness, Clock clock = system_now);

  // Starts the timer task and subscribes the notification listener; returns at
  // once. Neither task keeps the scheduler: both end once it is gone.
  void spawn();

  // The store under the harness home's `automations`, or "the Brivane harness is not running".
  tl::expected<automations::Store, std::string> store() const;
  // Emits "automations-changed" with a null payload to every window.
  void changed() const;

  // Records a new run, starts its harness thread and returns the run, or the
  // launch's error after recording the run as failed.
  asio::awaitable<tl::expected<automations::Run, std::string>> fire(automations::Automation automation,
                                                                     automations::RunTrigger trigger);
  void tick();
  void on_notification(const harness::Notification& notification);
  // Harness start hooks: before a harness is replaced, and once the new one is ready.
  void on_server_lost();
  void reconcile();

  // The page's commands (all but run-now are synchronous, GUI thread).
  tl::expected<platform::json::Record, std::string> views();
  tl::expected<automations::Automation, std::string> save(const Json& value);
  tl::expected<void, std::string> set_status(const std::string& id, automations::AutomationStatus status);
  tl::expected<void, std::string> remove(const std::string& id);
  asio::awaitable<tl::expected<automations::Run, std::string>> run_now(std::string id);

  // A copy of the maps, for tests and diagnostics.
  State snapshot() const;

  Scheduler(platform::webview::AppHandle app, Harness harness, Clock clock);

 private:
  asio::awaitable<tl::expected<void, std::string>> start_thread(const automations::Automation& automation,
                                                                automations::Run& run);
  std::int64_t now_ms() const;
  // Takes the run out of the active map; the run as it stood, when it was there.
  std::optional<ActiveRun> take_active(const std::string& thread_id);

  platform::webview::AppHandle app_;
  Harness harness_;
  Clock clock_;
  mutable std::mutex lock_;
  State state_;  // under lock_
};

}  // namespace scheduler
