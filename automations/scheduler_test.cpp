#include "automations/scheduler.hpp"

#include <gtest/gtest.h>

#include "automations/scheduler_test_support.hpp"

namespace scheduler::testing {
namespace {

using automations::AutomationStatus;
using RunRecord = automations::Run;
using automations::RunStatus;
using automations::RunTrigger;

using Tick = SchedulerFixture;

// One tick for one automation, from a given state of the maps.
TEST_F(Tick, DecidesWhatStarts) {
  struct Case {
    std::string name;
    std::string rrule;
    AutomationStatus status;
    std::optional<std::string> due_before;  // the due map's entry before the tick
    bool busy;                              // a run of it holds a thread
    bool ready;
    std::string now;
    bool starts;
    std::optional<std::string> due_after;
  } cases[] = {
      {"new: only gets a due time", "FREQ=HOURLY", AutomationStatus::active, {}, false, true, "2025-01-08 10:30:00",
       false, "2025-01-08 11:07:00"},
      {"due time not reached", "FREQ=HOURLY", AutomationStatus::active, "2025-01-08 11:07:00", false, true,
       "2025-01-08 11:06:59", false, "2025-01-08 11:07:00"},
      {"due time reached", "FREQ=HOURLY", AutomationStatus::active, "2025-01-08 11:07:00", false, true,
       "2025-01-08 11:07:04", true, "2025-01-08 12:07:00"},
      {"missed occurrences start once", "FREQ=HOURLY", AutomationStatus::active, "2025-01-08 11:07:00", false, true,
       "2025-01-08 15:20:00", true, "2025-01-08 16:07:00"},
      {"busy: occurrence dropped, due moves on", "FREQ=HOURLY", AutomationStatus::active, "2025-01-08 11:07:00",
       true, true, "2025-01-08 11:07:04", false, "2025-01-08 12:07:00"},
      {"paused: due entry dropped", "FREQ=HOURLY", AutomationStatus::paused, "2025-01-08 11:07:00", false, true,
       "2025-01-08 11:07:04", false, {}},
      {"rule does not parse", "FREQ=YEARLY", AutomationStatus::active, {}, false, true, "2025-01-08 11:07:04", false,
       {}},
      {"no occurrence in the window", "FREQ=MONTHLY;BYMONTHDAY=0", AutomationStatus::active, {}, false, true,
       "2025-01-08 11:07:04", false, {}},
      {"harness not ready: nothing changes", "FREQ=HOURLY", AutomationStatus::active, "2025-01-08 11:07:00", false,
       false, "2025-01-08 11:07:04", false, "2025-01-08 11:07:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    saved("a", c.rrule, c.due_before ? AutomationStatus::active : c.status);
    if (c.busy) {
      // A run of "a" whose thread is open.
      ASSERT_TRUE(run(scheduler_->run_now("a")));
      calls_.clear();
    }
    if (c.due_before) {
      // The first tick computes the due time from the clock.
      auto first = at(*c.due_before) - 1min;
      std::swap(now_, first);
      scheduler_->tick();
      std::swap(now_, first);
      ASSERT_EQ(scheduler_->snapshot().due.count("a"), 1u);
      ASSERT_EQ(scheduler_->snapshot().due.at("a"), at(*c.due_before));
      saved("a", c.rrule, c.status);
    }
    ready_ = c.ready;
    now_ = at(c.now);
    scheduler_->tick();
    drain();
    EXPECT_EQ(last_call("thread/start") != nullptr, c.starts);
    const auto due = scheduler_->snapshot().due;
    if (c.due_after)
      EXPECT_EQ(due.count("a") ? std::optional(due.at("a")) : std::nullopt, at(*c.due_after));
    else
      EXPECT_EQ(due.count("a"), 0u);
    ready_ = true;
    const auto runs = store().runs("a");
    EXPECT_EQ(runs.size(), (c.starts ? 1u : 0u) + (c.busy ? 1u : 0u));
    if (c.starts) {
      EXPECT_EQ(runs.front().trigger, RunTrigger::schedule);
    }
  }
}

TEST_F(Tick, ForgetsDueTimesOfDeletedAutomations) {
  saved("a", "FREQ=HOURLY");
  saved("b", "FREQ=HOURLY");
  scheduler_->tick();
  ASSERT_EQ(scheduler_->snapshot().due.size(), 2u);
  ASSERT_TRUE(store().remove("a"));
  scheduler_->tick();
  EXPECT_EQ(scheduler_->snapshot().due.count("a"), 0u);
  EXPECT_EQ(scheduler_->snapshot().due.count("b"), 1u);
}

TEST_F(Tick, EveryMinuteRuleStartsAtMostOncePerMinute) {
  saved("a", "FREQ=MINUTELY");
  now_ = at("2025-01-08 10:30:00");
  int starts = 0;
  for (int second = 0; second < 180; second += 10) {
    now_ = at("2025-01-08 10:30:00") + std::chrono::seconds(second);
    scheduler_->tick();
    drain();
    // Each run completes at once, so none is skipped as busy.
    for (const auto& [thread, active] : scheduler_->snapshot().active) scheduler_->on_notification(completed(thread, R"({"status":"completed"})"));
    starts = static_cast<int>(store().runs("a").size());
  }
  EXPECT_EQ(starts, 2);  // 10:31 and 10:32; the first tick only set the due time
}

using Fire = SchedulerFixture;

TEST_F(Fire, SendsTheThreadParameters) {
  struct Case {
    std::string name;
    std::vector<std::string> cwds;
    std::optional<std::string> model, effort;
    std::string config_read;
    std::string thread_start;  // expected parameters
    std::string turn_start;
  } cases[] = {
      {"nothing optional", {}, {}, {}, R"({"config":{}})",
       R"({"approvalPolicy":"never","sandbox":"workspace-write","serviceName":"brivane_desktop_automation"})",
       R"({"input":[{"text":"Do a","type":"text"}],"threadId":"thread-1"})"},
      {"first cwd, model, effort", {"/work/p", "/other"}, "fast", "high", R"({"config":{"mcp_servers":{}}})",
       R"({"approvalPolicy":"never","cwd":"/work/p","model":"fast","sandbox":"workspace-write",)"
       R"("serviceName":"brivane_desktop_automation"})",
       R"({"effort":"high","input":[{"text":"Do a","type":"text"}],"threadId":"thread-1"})"},
      {"a lone tilde is no cwd", {"~", "/x"}, {}, {}, R"({"config":{}})",
       R"({"approvalPolicy":"never","sandbox":"workspace-write","serviceName":"brivane_desktop_automation"})", ""},
      {"a longer tilde path is sent unexpanded", {"~/p"}, {}, {}, R"({"config":{}})",
       R"({"approvalPolicy":"never","cwd":"~/p","sandbox":"workspace-write","serviceName":"brivane_desktop_automation"})",
       ""},
      {"an empty cwd is sent empty", {""}, {}, {}, R"({})",
       R"({"approvalPolicy":"never","cwd":"","sandbox":"workspace-write","serviceName":"brivane_desktop_automation"})",
       ""},
      {"both own tool servers switched off", {}, {}, {},
       R"({"config":{"mcp_servers":{"computer":{"command":"x"},"workspace":{},"other":{}}}})",
       R"({"approvalPolicy":"never","config":{"mcp_servers.computer.enabled":false,)"
       R"("mcp_servers.workspace.enabled":false},"sandbox":"workspace-write","serviceName":"brivane_desktop_automation"})",
       ""},
      {"only entries that are objects count", {}, {}, {},
       R"({"config":{"mcp_servers":{"computer":true,"workspace":{"enabled":true}}}})",
       R"({"approvalPolicy":"never","config":{"mcp_servers.workspace.enabled":false},"sandbox":"workspace-write",)"
       R"("serviceName":"brivane_desktop_automation"})",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto a = saved("a", "FREQ=DAILY");
    a.cwds = c.cwds;
    a.model = c.model;
    a.reasoning_effort = c.effort;
    const auto config = Json::parse(c.config_read);
    answers_["config/read"] = [config](const Json&) { return Reply(config); };
    auto fired = run(scheduler_->fire(a, RunTrigger::schedule));
    ASSERT_TRUE(fired) << fired.error();
    EXPECT_EQ(methods(), (std::vector<std::string>{"config/read", "thread/start", "thread/name/set", "turn/start"}));
    EXPECT_EQ(calls_[0].params, Json::object());
    EXPECT_EQ(calls_[1].params, Json::parse(c.thread_start));
    EXPECT_EQ(calls_[2].params, Json::parse(R"({"name":"Name of a","threadId":"thread-1"})"));
    if (!c.turn_start.empty()) {
      EXPECT_EQ(calls_[3].params, Json::parse(c.turn_start));
    }

    EXPECT_EQ(fired->thread_id, "thread-1");
    EXPECT_EQ(fired->status, RunStatus::running);
    EXPECT_EQ(fired->started_at, ms(now_));
    EXPECT_EQ(fired->id.size(), 36u);
    EXPECT_EQ(store().runs("a"), std::vector<RunRecord>{*fired});
    EXPECT_EQ(scheduler_->snapshot().active.at("thread-1").automation_id, "a");
    EXPECT_EQ(changed_, 2);  // the first record and the one with the thread
  }
}

TEST_F(Fire, RecordsAFailedLaunch) {
  struct Case {
    std::string name;
    std::string failing;  // the method that fails
    Reply answer;
    std::string error;
    bool has_thread;
  } cases[] = {
      {"config/read fails", "config/read", tl::unexpected(std::string("the Brivane harness is not running")),
       "the Brivane harness is not running", false},
      {"thread/start fails", "thread/start", tl::unexpected(std::string("no such model")), "no such model", false},
      {"thread/start without an id", "thread/start", Reply(Json::parse(R"({"thread":{"id":7}})")),
       "thread/start returned no thread id", false},
      {"thread/start without a thread", "thread/start", Reply(Json(nullptr)), "thread/start returned no thread id",
       false},
      {"turn/start fails", "turn/start", tl::unexpected(std::string("app-server exited")), "app-server exited", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const auto a = saved("a", "FREQ=DAILY");
    const auto answer = c.answer;
    answers_[c.failing] = [answer](const Json&) { return answer; };
    now_ = at("2025-01-08 11:00:00");
    auto fired = run(scheduler_->fire(a, RunTrigger::manual));
    ASSERT_FALSE(fired);
    EXPECT_EQ(fired.error(), c.error);
    const auto runs = store().runs("a");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, RunStatus::failed);
    EXPECT_EQ(runs[0].error, c.error);
    EXPECT_EQ(runs[0].finished_at, ms(now_));
    EXPECT_EQ(runs[0].trigger, RunTrigger::manual);
    EXPECT_EQ(runs[0].thread_id.has_value(), c.has_thread);
    EXPECT_TRUE(scheduler_->snapshot().active.empty());
    EXPECT_TRUE(scheduler_->snapshot().launching.empty());
    EXPECT_EQ(changed_, 2);
  }
}

TEST_F(Fire, IgnoresAFailedThreadName) {
  const auto a = saved("a", "FREQ=DAILY");
  answers_["thread/name/set"] = [](const Json&) { return Reply(tl::unexpected(std::string("nope"))); };
  auto fired = run(scheduler_->fire(a, RunTrigger::manual));
  ASSERT_TRUE(fired);
  EXPECT_EQ(store().runs("a").front().status, RunStatus::running);
}

TEST_F(Fire, RecordsNothingWhileTheHarnessIsNotReady) {
  const auto a = saved("a", "FREQ=DAILY");
  ready_ = false;
  auto fired = run(scheduler_->fire(a, RunTrigger::manual));
  EXPECT_EQ(fired.error(), "the Brivane harness is not running");
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(store().runs("a").empty());
  EXPECT_EQ(changed_, 0);
}

TEST_F(Fire, ACompletionBeforeTheLaunchEndsIsTheRecordThatStands) {
  const auto a = saved("a", "FREQ=DAILY");
  // The harness finishes the turn before "turn/start" has even been answered.
  answers_["turn/start"] = [this](const Json& params) {
    scheduler_->on_notification(completed(params["threadId"].get<std::string>(), R"({"status":"completed"})"));
    return Reply(Json::object());
  };
  auto fired = run(scheduler_->fire(a, RunTrigger::manual));
  ASSERT_TRUE(fired);
  const auto runs = store().runs("a");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, RunStatus::completed);
  EXPECT_TRUE(scheduler_->snapshot().active.empty());
}

using Completion = SchedulerFixture;

TEST_F(Completion, SettlesTheRunFromTheTurn) {
  struct Case {
    std::string turn;
    RunStatus status;
    std::optional<std::string> error;
  } cases[] = {
      {R"({"status":"completed"})", RunStatus::completed, {}},
      {R"({"status":"interrupted","error":{"message":"stopped by user"}})", RunStatus::interrupted, "stopped by user"},
      {R"({"status":"failed","error":{"message":"model overloaded"}})", RunStatus::failed, "model overloaded"},
      {R"({"status":"exploded"})", RunStatus::failed, {}},
      {R"({"error":{"message":7}})", RunStatus::failed, {}},
      {"", RunStatus::failed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turn);
    TearDown();
    SetUp();
    const auto a = saved("a", "FREQ=DAILY");
    auto fired = run(scheduler_->fire(a, RunTrigger::manual));
    ASSERT_TRUE(fired);
    now_ = at("2025-01-08 12:00:00");
    changed_ = 0;
    scheduler_->on_notification(completed("thread-1", c.turn));
    const auto runs = store().runs("a");
    EXPECT_EQ(runs[0].status, c.status);
    EXPECT_EQ(runs[0].error, c.error);
    EXPECT_EQ(runs[0].finished_at, ms(now_));
    EXPECT_EQ(runs[0].thread_id, "thread-1");
    EXPECT_EQ(changed_, 1);
    // A second completion of the same thread changes nothing.
    scheduler_->on_notification(completed("thread-1", R"({"status":"completed"})"));
    EXPECT_EQ(store().runs("a")[0].status, c.status);
    EXPECT_EQ(changed_, 1);
  }
}

TEST_F(Completion, IgnoresWhatIsNotAnAutomationsTurn) {
  const auto a = saved("a", "FREQ=DAILY");
  ASSERT_TRUE(run(scheduler_->fire(a, RunTrigger::manual)));
  changed_ = 0;
  scheduler_->on_notification(completed("thread-other", R"({"status":"completed"})"));
  scheduler_->on_notification({"turn/started", Json::parse(R"({"threadId":"thread-1"})")});
  scheduler_->on_notification({"turn/completed", Json::parse(R"({"threadId":1})")});
  scheduler_->on_notification({"turn/completed", Json(nullptr)});
  EXPECT_EQ(changed_, 0);
  EXPECT_EQ(scheduler_->snapshot().active.size(), 1u);
  EXPECT_EQ(store().runs("a")[0].status, RunStatus::running);
}

TEST_F(Completion, ArrivesThroughTheBusOnceSpawned) {
  const auto a = saved("a", "FREQ=DAILY");
  auto fired = run(scheduler_->fire(a, RunTrigger::manual));
  ASSERT_TRUE(fired);
  scheduler_->spawn();  // subscribes at once; the timer's first tick finds nothing due
  bus_.send(completed("thread-1", R"({"status":"completed"})"));
  // The timer never ends, so run the loop only until the completion is recorded.
  io_.restart();
  const auto limit = std::chrono::steady_clock::now() + deadline;
  while (store().runs("a")[0].status == RunStatus::running && std::chrono::steady_clock::now() < limit)
    io_.run_one_for(100ms);
  EXPECT_EQ(store().runs("a")[0].status, RunStatus::completed);
  EXPECT_EQ(scheduler_->snapshot().due.count("a"), 1u);
}

TEST_F(Completion, TheSpawnedTasksEndOnceTheSchedulerIsGone) {
  scheduler_->spawn();
  io_.restart();
  io_.poll();  // the timer's first tick, and the listener parks on the bus
  const std::weak_ptr<Scheduler> gone = scheduler_;
  app_.release_state();
  scheduler_.reset();
  EXPECT_TRUE(gone.expired()) << "a task keeps the scheduler, and through it the harness connection";
  // The listener sees that at its next notification and lets go of the bus.
  bus_.send(completed("thread-1", R"({"status":"completed"})"));
  io_.poll();
  EXPECT_EQ(bus_.receiver_count(), 0u);
}

using Restart = SchedulerFixture;

TEST_F(Restart, ServerLostFailsActiveRuns) {
  const auto a = saved("a", "FREQ=DAILY");
  ASSERT_TRUE(run(scheduler_->fire(a, RunTrigger::manual)));
  ASSERT_TRUE(run(scheduler_->fire(a, RunTrigger::schedule)));
  changed_ = 0;
  now_ = at("2025-01-08 13:00:00");
  scheduler_->on_server_lost();
  EXPECT_TRUE(scheduler_->snapshot().active.empty());
  EXPECT_EQ(changed_, 1);
  for (const auto& r : store().runs("a")) {
    EXPECT_EQ(r.status, RunStatus::failed);
    EXPECT_EQ(r.error, "The Brivane harness stopped during this run.");
    EXPECT_EQ(r.finished_at, ms(now_));
  }
  // With nothing active it still announces once and writes nothing.
  scheduler_->on_server_lost();
  EXPECT_EQ(changed_, 2);
}

TEST_F(Restart, ReconcileInterruptsRunsLeftByAnEarlierProcess) {
  const auto a = saved("a", "FREQ=DAILY");
  saved("b", "FREQ=DAILY");
  // Left "running" by an earlier process, and one finished long ago.
  RunRecord left{"left-over", "old-thread", RunTrigger::schedule, RunStatus::running, 5, {}, {}};
  RunRecord done{"done", "t", RunTrigger::manual, RunStatus::completed, 1, 2, {}};
  ASSERT_TRUE(store().record_run("b", done));
  ASSERT_TRUE(store().record_run("b", left));
  // A run this process follows.
  auto live = run(scheduler_->fire(a, RunTrigger::manual));
  ASSERT_TRUE(live);
  changed_ = 0;
  now_ = at("2025-01-08 14:00:00");
  scheduler_->reconcile();
  EXPECT_EQ(changed_, 1);
  const auto b_runs = store().runs("b");
  EXPECT_EQ(b_runs[0].status, RunStatus::interrupted);
  EXPECT_EQ(b_runs[0].error, "The app closed before this run finished.");
  EXPECT_EQ(b_runs[0].finished_at, ms(now_));
  EXPECT_EQ(b_runs[1], done);
  EXPECT_EQ(store().runs("a")[0].status, RunStatus::running);

  ready_ = false;
  scheduler_->reconcile();
  EXPECT_EQ(changed_, 1);
}

TEST_F(Restart, ALostHarnessLeavesRunsForReconcile) {
  const auto a = saved("a", "FREQ=DAILY");
  ASSERT_TRUE(run(scheduler_->fire(a, RunTrigger::manual)));
  ready_ = false;  // the harness exited by itself: no home, nothing written
  scheduler_->on_server_lost();
  ready_ = true;
  EXPECT_EQ(store().runs("a")[0].status, RunStatus::running);
  scheduler_->reconcile();
  EXPECT_EQ(store().runs("a")[0].status, RunStatus::interrupted);
}

}  // namespace
}  // namespace scheduler::testing
