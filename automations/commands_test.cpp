#include "automations/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "automations/scheduler_test_support.hpp"

namespace scheduler::testing {
namespace {

using automations::AutomationStatus;
using automations::RunStatus;

class Commands : public SchedulerFixture {
 protected:
  // Calls the command row `name` as the dispatcher would.
  app::CommandResult call(const std::string& name, const std::string& args) {
    for (const auto& row : automations::automation_commands()) {
      if (row.name != name) continue;
      app::Args parsed(name, Json::parse(args));
      const app::Context ctx{app_, "main"};
      if (const auto* sync = std::get_if<app::SyncBody>(&row.body)) return (*sync)(parsed, ctx);
      return run(std::get<app::AsyncBody>(row.body)(parsed, ctx));
    }
    ADD_FAILURE() << "no command " << name;
    return tl::unexpected(std::string("no command"));
  }
  Json answer(const std::string& name, const std::string& args) {
    auto result = call(name, args);
    EXPECT_TRUE(result) << name << ": " << result.error();
    return result ? Json::parse(result->str()) : Json();
  }
  std::string failure(const std::string& name, const std::string& args) {
    auto result = call(name, args);
    EXPECT_FALSE(result) << name << " answered " << (result ? result->str() : "");
    return result ? std::string() : result.error();
  }
  static std::string page_automation(const std::string& id, const std::string& name, const std::string& prompt,
                                     const std::string& rrule) {
    Json a = Json::object();
    a["id"] = id;
    a["name"] = name;
    a["prompt"] = prompt;
    a["status"] = "ACTIVE";
    a["rrule"] = rrule;
    a["created_at"] = 0;
    a["updated_at"] = 0;
    Json args = Json::object();
    args["automation"] = a;
    return args.dump();
  }
};

TEST_F(Commands, RefuseBadArgumentsBeforeTheBodyRuns) {
  struct Case {
    std::string command, args, error;
  } cases[] = {
      {"automation_save", "{}",
       "invalid args `automation` for command `automation_save`: command automation_save missing required key automation"},
      {"automation_set_status", R"({"status":"PAUSED"})",
       "invalid args `id` for command `automation_set_status`: command automation_set_status missing required key id"},
      {"automation_set_status", R"({"id":"a","status":"paused"})",
       "invalid args `status` for command `automation_set_status`: unknown variant `paused`, expected `ACTIVE` or `PAUSED`"},
      {"automation_set_status", R"({"id":"a","status":1})",
       "invalid args `status` for command `automation_set_status`: invalid type: integer `1`, expected string or map"},
      {"automation_delete", R"({"id":5})",
       "invalid args `id` for command `automation_delete`: invalid type: integer `5`, expected a string"},
      {"automation_run_now", "{}",
       "invalid args `id` for command `automation_run_now`: command automation_run_now missing required key id"},
  };
  ready_ = false;  // the argument error comes first, even then
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    EXPECT_EQ(failure(c.command, c.args), c.error);
  }
  EXPECT_EQ(changed_, 0);
}

TEST_F(Commands, AllAnswerThatTheHarnessIsNotRunning) {
  saved("a", "FREQ=DAILY");
  ready_ = false;
  const std::pair<std::string, std::string> calls[] = {
      {"automation_list", "{}"},
      {"automation_save", page_automation("", "n", "p", "FREQ=DAILY")},
      {"automation_set_status", R"({"id":"a","status":"PAUSED"})"},
      {"automation_delete", R"({"id":"a"})"},
      {"automation_run_now", R"({"id":"a"})"},
  };
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    EXPECT_EQ(failure(command, args), "the Brivane harness is not running");
  }
  EXPECT_EQ(changed_, 0);
  EXPECT_TRUE(calls_.empty());
  ready_ = true;
  EXPECT_TRUE(store().runs("a").empty());
}

TEST_F(Commands, SaveRefusals) {
  struct Case {
    std::string name, args, error;
  } cases[] = {
      {"not an object", R"({"automation":"x"})", "invalid type: string \"x\", expected struct Automation"},
      {"a field missing", R"({"automation":{"id":"","prompt":"p","status":"ACTIVE","created_at":0,"updated_at":0}})",
       "missing field `name`"},
      {"bad rule and empty name", page_automation("", "", "p", "FREQ=YEARLY"), "unsupported FREQ `YEARLY`"},
      {"rule without FREQ", page_automation("", "n", "p", "BYHOUR=9"), "rule needs a FREQ"},
      {"blank name", page_automation("", " \t\u00a0", "p", "FREQ=DAILY"), "An automation needs a name and a prompt."},
      {"blank prompt", page_automation("", "n", "\n", "FREQ=DAILY"), "An automation needs a name and a prompt."},
      {"an id of blanks", page_automation("  ", "n", "p", "FREQ=DAILY"), "invalid automation id `  `"},
      {"an id with a slash", page_automation("../x", "n", "p", "FREQ=DAILY"), "invalid automation id `../x`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure("automation_save", c.args), c.error);
  }
  EXPECT_EQ(changed_, 0);
  EXPECT_FALSE(std::filesystem::exists(home_ / "automations"));
}

TEST_F(Commands, SaveGivesANewIdOnceAndKeepsTheCreationTime) {
  now_ = at("2025-02-01 08:00:00");
  auto created = answer("automation_save", page_automation("", " Digest ", "Summarise", "FREQ=DAILY;BYHOUR=9;BYMINUTE=0"));
  const auto id = created["id"].get<std::string>();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(created["created_at"], ms(now_));
  EXPECT_EQ(created["updated_at"], ms(now_));
  EXPECT_EQ(created["name"], " Digest ");  // stored as it came
  EXPECT_FALSE(created.contains("model"));
  EXPECT_EQ(store().get(id)->name, " Digest ");
  EXPECT_EQ(changed_, 1);

  // The list's view, sent back with its extra keys, saves again under the same id.
  now_ = at("2025-02-01 09:30:00");
  auto views = answer("automation_list", "{}");
  ASSERT_EQ(views.size(), 1u);
  Json view = views[0];
  view["prompt"] = "Summarise again";
  Json args = Json::object();
  args["automation"] = view;
  auto again = answer("automation_save", args.dump());
  EXPECT_EQ(again["id"], id);
  EXPECT_EQ(again["created_at"], ms(at("2025-02-01 08:00:00")));
  EXPECT_EQ(again["updated_at"], ms(now_));
  EXPECT_EQ(store().get(id)->prompt, "Summarise again");

  // A non-empty id without a folder creates the automation under that id.
  answer("automation_save", page_automation("chosen-id", "n", "p", "FREQ=DAILY"));
  EXPECT_TRUE(store().get("chosen-id"));
}

TEST_F(Commands, ListShowsNextRunsAndHistoriesNewestFirst) {
  EXPECT_EQ(answer("automation_list", "{}"), Json::array());
  saved("old-hourly", "FREQ=HOURLY", AutomationStatus::active, at("2025-01-01 10:07:30"));
  saved("paused", "FREQ=HOURLY", AutomationStatus::paused, at("2025-01-03 00:00:00"));
  saved("broken-rule", "FREQ=YEARLY", AutomationStatus::active, at("2025-01-02 00:00:00"));
  std::filesystem::create_directories(home_ / "automations" / "broken-rule");
  std::ofstream(home_ / "automations" / "broken-rule" / "runs.json") << "not json";
  ASSERT_TRUE(run(scheduler_->run_now("old-hourly")));

  now_ = at("2025-01-08 10:30:00");
  auto views = answer("automation_list", "{}");
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0]["id"], "paused");
  EXPECT_EQ(views[1]["id"], "broken-rule");
  EXPECT_EQ(views[2]["id"], "old-hourly");
  EXPECT_EQ(views[0]["nextRunAt"], nullptr);
  EXPECT_EQ(views[1]["nextRunAt"], nullptr);
  EXPECT_EQ(views[1]["runs"], Json::array());
  EXPECT_EQ(views[2]["nextRunAt"], ms(at("2025-01-08 11:07:00")));
  ASSERT_EQ(views[2]["runs"].size(), 1u);
  EXPECT_EQ(views[2]["runs"][0]["trigger"], "manual");
  EXPECT_EQ(views[2]["runs"][0]["threadId"], "thread-1");
  EXPECT_EQ(changed_, 2);  // the run's two records; listing emits nothing
}

TEST_F(Commands, PauseResumeAndDelete) {
  saved("a", "FREQ=HOURLY");
  scheduler_->tick();  // the timer keeps a due time
  ASSERT_EQ(scheduler_->snapshot().due.count("a"), 1u);

  now_ = at("2025-01-08 10:40:00");
  EXPECT_EQ(answer("automation_set_status", R"({"id":"a","status":"PAUSED"})"), nullptr);
  EXPECT_EQ(scheduler_->snapshot().due.count("a"), 0u);
  EXPECT_EQ(store().get("a")->status, AutomationStatus::paused);
  EXPECT_EQ(store().get("a")->updated_at, ms(now_));
  EXPECT_EQ(answer("automation_list", "{}")[0]["nextRunAt"], nullptr);

  // Setting the same status again still rewrites the record and announces it.
  now_ = at("2025-01-08 10:41:00");
  const auto before = changed_;
  answer("automation_set_status", R"({"id":"a","status":"PAUSED"})");
  EXPECT_EQ(store().get("a")->updated_at, ms(now_));
  EXPECT_EQ(changed_, before + 1);

  answer("automation_set_status", R"({"id":"a","status":"ACTIVE"})");
  EXPECT_EQ(answer("automation_list", "{}")[0]["nextRunAt"], ms(at("2025-01-08 11:07:00")));

  EXPECT_EQ(failure("automation_set_status", R"({"id":"a b","status":"ACTIVE"})"), "invalid automation id `a b`");
  EXPECT_EQ(failure("automation_set_status", R"({"id":"none","status":"ACTIVE"})"),
            (home_ / "automations" / "none" / "automation.toml").string() + ": No such file or directory (os error 2)");

  scheduler_->tick();
  EXPECT_EQ(answer("automation_delete", R"({"id":"a"})"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(home_ / "automations" / "a"));
  EXPECT_EQ(scheduler_->snapshot().due.count("a"), 0u);
  const auto after_delete = changed_;
  EXPECT_EQ(answer("automation_delete", R"({"id":"a"})"), nullptr);  // no folder is no error
  EXPECT_EQ(changed_, after_delete + 1);
  EXPECT_EQ(failure("automation_delete", R"({"id":""})"), "invalid automation id ``");
}

TEST_F(Commands, RunNowStartsEvenPausedAutomationsAndTwice) {
  saved("a", "FREQ=DAILY", AutomationStatus::paused);
  auto first = answer("automation_run_now", R"({"id":"a"})");
  auto second = answer("automation_run_now", R"({"id":"a"})");
  EXPECT_EQ(first["trigger"], "manual");
  EXPECT_EQ(first["status"], "running");
  EXPECT_EQ(first["threadId"], "thread-1");
  EXPECT_EQ(second["threadId"], "thread-2");
  EXPECT_NE(first["id"], second["id"]);
  EXPECT_EQ(scheduler_->snapshot().active.size(), 2u);
  EXPECT_EQ(store().runs("a").size(), 2u);
  EXPECT_EQ(failure("automation_run_now", R"({"id":"missing"})"),
            (home_ / "automations" / "missing" / "automation.toml").string() + ": No such file or directory (os error 2)");

  // A run of a deleted automation still completes in memory; its record has nowhere to go.
  answer("automation_delete", R"({"id":"a"})");
  scheduler_->on_notification(completed("thread-1", R"({"status":"completed"})"));
  EXPECT_EQ(scheduler_->snapshot().active.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(home_ / "automations" / "a"));
}

}  // namespace
}  // namespace scheduler::testing
