// The scheduler and its commands against the fake harness, started by the real
// harness start (`boot`) with the scheduler's hooks, on the real runtime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "automations/commands.hpp"
#include "automations/scheduler.hpp"
#include "harness/app_server.hpp"
#include "harness/boot.hpp"
#include "harness/test_support.hpp"
#include "platform/runtime/runtime.hpp"

namespace scheduler {
namespace {

namespace fs = std::filesystem;
using automations::RunStatus;
using harness::testing::EventLog;

const Json completes_every_turn = Json::parse(R"({
  "methods": {
    "config/read": [{"result": {"config": {"mcp_servers": {"workspace": {"command": "brivane-desktop"}}}}}],
    "thread/start": [{"result": {"thread": {"id": "thread-e2e"}}}],
    "thread/name/set": [{"result": {}}],
    "turn/start": [{"result": {}},
                   {"notify": {"method": "turn/completed",
                               "params": {"threadId": "thread-e2e", "turn": {"status": "completed"}}}}]
  }
})");

class WithFakeHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/automations-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    setenv("XDG_CONFIG_HOME", (base_ / "config").c_str(), 1);  // no user settings pick the harness
    setenv("BRIVANE_BIN", FAKE_BRIVANE, 1);
    setenv("FAKE_BRIVANE_LOG", (base_ / "harness.log").c_str(), 1);
    app_ = platform::webview::AppHandle::detached(events_.sink());
    server_ = harness::AppServer::create(app_, runtime_.executor());
    scheduler_ = Scheduler::create(app_, server_);
    app_.manage(scheduler_);
    harness::BootHooks hooks;
    hooks.on_server_lost = [s = scheduler_] { s->on_server_lost(); };
    hooks.reconcile = [s = scheduler_] { s->reconcile(); };
    app_.manage(std::make_shared<harness::BootHooks>(hooks));
    scheduler_->spawn();
  }
  void TearDown() override {
    harness::testing::run(runtime_, server_->stop());
    // The application keeps these for the whole process; here they go while the
    // runtime still runs, so the bus closes and the listener ends on its own.
    app_.release_state();
    scheduler_.reset();
    server_.reset();
    runtime_.shutdown();
    fs::remove_all(base_);
  }

  void boot_with(Json scenario) {
    scenario["home"] = (base_ / "home").string();
    std::ofstream(base_ / "scenario.json") << scenario.dump();
    setenv("FAKE_BRIVANE_SCENARIO", (base_ / "scenario.json").c_str(), 1);
    harness::testing::run(runtime_, harness::boot(app_, server_));
    ASSERT_TRUE(server_->home()) << "the fake harness did not become ready";
  }

  app::CommandResult call(const std::string& name, const Json& args) {
    for (const auto& row : automations::automation_commands()) {
      if (row.name != name) continue;
      const app::Context ctx{app_, "main"};
      if (const auto* sync = std::get_if<app::SyncBody>(&row.body)) return (*sync)(app::Args(name, args), ctx);
      return harness::testing::run(runtime_, std::get<app::AsyncBody>(row.body)(app::Args(name, args), ctx));
    }
    return tl::unexpected(std::string("no command ") + name);
  }

  automations::Store store() const { return automations::Store(base_ / "home" / "automations"); }

  // The parameters of the last request `method` the fake harness received.
  Json received(const std::string& method) const {
    std::ifstream log(base_ / "harness.log");
    Json found;
    for (std::string line; std::getline(log, line);) {
      const auto entry = Json::parse(line);
      if (entry["event"] != "received") continue;
      const auto message = Json::parse(entry["line"].get<std::string>());
      if (message.value("method", "") == method) found = message.value("params", Json());
    }
    return found;
  }

  // Waits until the history of `id` has a first run whose status is `status`,
  // looking again at every "automations-changed".
  bool wait_for_run(const std::string& id, RunStatus status) {
    return events_.wait_for([&](const auto&) {
      const auto runs = store().runs(id);
      return !runs.empty() && runs.front().status == status;
    });
  }

  Json saved(const std::string& name) {
    Json automation = Json::object();
    automation["id"] = "";
    automation["name"] = name;
    automation["prompt"] = "Check the build";
    automation["status"] = "ACTIVE";
    automation["rrule"] = "FREQ=DAILY;BYHOUR=9;BYMINUTE=0";
    automation["cwds"] = Json::array({"/srv/project"});
    automation["created_at"] = 0;
    automation["updated_at"] = 0;
    Json args = Json::object();
    args["automation"] = automation;
    auto answer = call("automation_save", args);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? Json::parse(answer->str()) : Json();
  }

  fs::path base_;
  EventLog events_;
  platform::runtime::Runtime runtime_{2, 1};
  platform::webview::AppHandle app_ = platform::webview::AppHandle::detached({});
  std::shared_ptr<harness::AppServer> server_;
  std::shared_ptr<Scheduler> scheduler_;
};

TEST_F(WithFakeHarness, CommandsAnswerAndARunCompletesFromItsNotification) {
  EXPECT_EQ(call("automation_list", Json::object()).error(), "the Brivane harness is not running");
  boot_with(completes_every_turn);

  Json blank = Json::parse(R"({"automation":{"id":"","name":"  ","prompt":"p","status":"ACTIVE","rrule":"FREQ=DAILY",)"
                           R"("created_at":0,"updated_at":0}})");
  EXPECT_EQ(call("automation_save", blank).error(), "An automation needs a name and a prompt.");
  blank["automation"]["rrule"] = "FREQ=DAILY;COUNT=2";
  EXPECT_EQ(call("automation_save", blank).error(), "unsupported rule part `COUNT`");

  const auto automation = saved("Nightly check");
  const auto id = automation["id"].get<std::string>();
  auto listed = Json::parse(call("automation_list", Json::object())->str());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0]["nextRunAt"].is_number_integer());

  auto started = call("automation_run_now", Json{{"id", id}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(Json::parse(started->str())["threadId"], "thread-e2e");
  ASSERT_TRUE(wait_for_run(id, RunStatus::completed));
  EXPECT_EQ(store().runs(id).front().finished_at.has_value(), true);

  EXPECT_EQ(received("thread/start"), Json::parse(R"({"approvalPolicy":"never","config":{"mcp_servers.workspace.enabled":false},)"
                                                  R"("cwd":"/srv/project","sandbox":"workspace-write",)"
                                                  R"("serviceName":"brivane_desktop_automation"})"));
  EXPECT_EQ(received("thread/name/set"), Json::parse(R"({"name":"Nightly check","threadId":"thread-e2e"})"));
  EXPECT_EQ(received("turn/start"),
            Json::parse(R"({"input":[{"text":"Check the build","type":"text"}],"threadId":"thread-e2e"})"));

  EXPECT_TRUE(call("automation_set_status", Json{{"id", id}, {"status", "PAUSED"}}));
  listed = Json::parse(call("automation_list", Json::object())->str());
  EXPECT_EQ(listed[0]["nextRunAt"], nullptr);
  EXPECT_EQ(listed[0]["runs"][0]["status"], "completed");
  EXPECT_TRUE(call("automation_delete", Json{{"id", id}}));
  EXPECT_EQ(Json::parse(call("automation_list", Json::object())->str()), Json::array());
}

TEST_F(WithFakeHarness, ARestartDuringARunSettlesIt) {
  Json never_completes = completes_every_turn;
  never_completes["methods"]["turn/start"] = Json::parse(R"([{"result": {}}])");
  boot_with(never_completes);
  const auto id = saved("Long job")["id"].get<std::string>();
  ASSERT_TRUE(call("automation_run_now", Json{{"id", id}}));
  EXPECT_EQ(store().runs(id).front().status, RunStatus::running);

  // The page restarts the harness: the run held by the old one has failed.
  boot_with(never_completes);
  auto runs = store().runs(id);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, RunStatus::failed);
  EXPECT_EQ(runs[0].error, "The Brivane harness stopped during this run.");
  EXPECT_TRUE(scheduler_->snapshot().active.empty());
}

TEST_F(WithFakeHarness, RunsLeftByAnEarlierProcessAreInterruptedOnceReady) {
  automations::Automation automation;
  automation.id = "left";
  automation.name = "n";
  automation.prompt = "p";
  automation.rrule = "FREQ=DAILY";
  ASSERT_TRUE(store().save(automation));
  ASSERT_TRUE(store().record_run("left", {"r", "old", automations::RunTrigger::schedule, RunStatus::running, 1, {}, {}}));
  boot_with(completes_every_turn);
  const auto runs = store().runs("left");
  EXPECT_EQ(runs[0].status, RunStatus::interrupted);
  EXPECT_EQ(runs[0].error, "The app closed before this run finished.");
}

}  // namespace
}  // namespace scheduler
