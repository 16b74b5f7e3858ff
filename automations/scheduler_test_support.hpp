// A scheduler wired to a scripted harness, a settable clock and a temporary harness
// home, for the scheduler's unit tests. Everything runs on one io_context that the
// test drives itself, so no step depends on timing.
#pragma once

#include <gtest/gtest.h>

#include <date/date.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "automations/scheduler.hpp"
#include "automations/store.hpp"

namespace scheduler::testing {

using namespace std::chrono_literals;
inline constexpr auto deadline = std::chrono::seconds(20);

struct Call {
  std::string method;
  Json params;
};

class SchedulerFixture : public ::testing::Test {
 protected:
  using Reply = Harness::Reply;
  using Answer = std::function<Reply(const Json& params)>;

  void SetUp() override {
    setenv("TZ", "UTC", 1);  // rules are matched in local time
    char pattern[] = "/tmp/automations-scheduler-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = pattern;
    calls_.clear();
    threads_ = 0;
    changed_ = 0;
    ready_ = true;
    now_ = at("2025-01-08 10:30:00");
    answers_["config/read"] = [](const Json&) { return Reply(Json::parse(R"({"config":{}})")); };
    answers_["thread/start"] = [this](const Json&) {
      Json result = Json::object();
      result["thread"]["id"] = "thread-" + std::to_string(++threads_);
      return Reply(result);
    };
    answers_["thread/name/set"] = [](const Json&) { return Reply(Json::object()); };
    answers_["turn/start"] = [](const Json&) { return Reply(Json::object()); };

    Harness port;
    port.request = [this](std::string method, Json params) -> asio::awaitable<Reply> {
      calls_.push_back({method, params});
      co_return answers_.at(method)(params);
    };
    port.home = [this]() -> std::optional<std::string> {
      if (!ready_) return std::nullopt;
      return home_.string();
    };
    port.subscribe = [this] { return bus_.subscribe(); };
    port.executor = io_.get_executor();
    app_ = platform::webview::AppHandle::detached(
        [this](std::string_view, std::string_view event, const platform::webview::JsonText& payload) {
          if (event == changed_event && payload.str() == "null") ++changed_;
        });
    scheduler_ = Scheduler::create(app_, std::move(port), [this] { return now_; });
    app_.manage(scheduler_);
  }
  void TearDown() override {
    app_.release_state();
    std::filesystem::remove_all(home_);
  }

  // Runs what the io_context has to do, under a deadline.
  void drain() {
    io_.restart();
    io_.run_for(deadline);
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    auto future = asio::co_spawn(io_, std::move(task), asio::use_future);
    drain();
    // The future is fulfilled from outside the loop, so wait for it too.
    EXPECT_EQ(future.wait_for(deadline), std::future_status::ready);
    return future.get();
  }

  automations::Store store() const { return automations::Store(home_ / "automations"); }
  static Instant at(const std::string& utc) {
    int y = 0;
    unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::sscanf(utc.c_str(), "%d-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s);
    return Instant(date::sys_days(date::year(y) / mo / d) + std::chrono::hours(h) + std::chrono::minutes(mi) +
                   std::chrono::seconds(s));
  }
  static std::int64_t ms(Instant instant) { return instant.time_since_epoch().count(); }
  automations::Automation saved(std::string id, std::string rrule,
                                automations::AutomationStatus status = automations::AutomationStatus::active,
                                Instant created = at("2025-01-08 10:07:30")) {
    automations::Automation a;
    a.id = std::move(id);
    a.name = "Name of " + a.id;
    a.prompt = "Do " + a.id;
    a.status = status;
    a.rrule = std::move(rrule);
    a.created_at = ms(created);
    a.updated_at = a.created_at;
    EXPECT_TRUE(store().save(a));
    return a;
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& call : calls_) out.push_back(call.method);
    return out;
  }
  const Call* last_call(const std::string& method) const {
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
      if (it->method == method) return &*it;
    return nullptr;
  }
  static harness::Notification completed(const std::string& thread_id, const std::string& turn_json) {
    Json params = Json::object();
    params["threadId"] = thread_id;
    if (!turn_json.empty()) params["turn"] = Json::parse(turn_json);
    return {"turn/completed", params};
  }

  asio::io_context io_;
  platform::runtime::Broadcast<harness::Notification> bus_{io_.get_executor(), 1024};
  std::filesystem::path home_;
  bool ready_ = true;
  Instant now_ = at("2025-01-08 10:30:00");
  std::map<std::string, Answer> answers_;
  std::vector<Call> calls_;
  int threads_ = 0;
  int changed_ = 0;
  platform::webview::AppHandle app_ = platform::webview::AppHandle::detached({});
  std::shared_ptr<Scheduler> scheduler_;
};

}  // namespace scheduler::testing
