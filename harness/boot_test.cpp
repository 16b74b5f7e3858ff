#include "harness/boot.hpp"

#include <gtest/gtest.h>

#include "harness/test_support.hpp"
#include "platform/version.hpp"

namespace harness {
namespace {

using namespace testing;

const std::string initialize_line =
    R"({"id":1,"method":"initialize","params":{"capabilities":{"experimentalApi":true},)"
    R"("clientInfo":{"name":"brivane_desktop","title":"Brivane Desktop","version":")" + std::string{platform::version} +
    R"("}}})";

class Boot : public HarnessTest {
 protected:
  std::string ready_status(const std::string& binary = FAKE_BRIVANE) const {
    return R"({"state":"ready","binary":")" + binary + R"(","home":")" + fake_.brivane_home().string() +
           R"(","userAgent":"fake-brivane/0.0.1"})";
  }
  static std::string stopped(const std::string& message) {
    return platform::json::dump(platform::json::Record{{"state", "stopped"}, {"message", message}});
  }
  int last_pid() const { return fake_.starts().back()["pid"].get<int>(); }
  // A request the fake never answers, once the fake has read it.
  std::future<AppServer::Reply> hang() {
    auto pending = start(runtime_, server_->request("fake/hang", nullptr));
    EXPECT_TRUE(events_.wait_for_event("rpc-notification", R"({"method":"fake/hanging","params":null})"));
    return pending;
  }
  static Json hanging() { return Json{{"fake/hang", {{{"notify", {{"method", "fake/hanging"}}}}}}}; }
  // Waits for the status the page would see last.
  bool status_becomes(const std::string& payload) {
    return events_.wait_for([&](const std::vector<Event>& events) {
      std::string last;
      for (const auto& e : events) {
        if (e.name == "server-status") last = e.payload;
      }
      return last == payload;
    });
  }

};

TEST_F(Boot, ReadyWithTheChildsEnvironmentHandshakeAndHooksInOrder) {
  std::mutex calls_lock;
  std::vector<std::string> calls;
  auto note = [&](std::string what) {
    std::lock_guard lock{calls_lock};
    calls.push_back(what + " while " + server_->status().to_json().dump());
  };
  app_.manage(std::make_shared<BootHooks>(BootHooks{
      [&] { note("lost"); },
      [&] { note("reconcile"); },
      [] { return std::vector<std::pair<std::string, std::string>>{{"BRIVANE_WORKSPACE_BRIDGE", "127.0.0.1:5"},
                                                                   {"BRIVANE_WORKSPACE_TOKEN", "tok"}}; },
  }));
  boot_now();

  EXPECT_EQ(statuses(), (std::vector<std::string>{R"({"state":"starting"})", ready_status()}));
  EXPECT_EQ(calls, (std::vector<std::string>{"lost while " + std::string{R"({"state":"starting"})"},
                                             "reconcile while " + ready_status()}));
  EXPECT_EQ(server_->home(), fake_.brivane_home().string());

  auto started = fake_.starts();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["argv"], Json::array({"app-server"}));
  const auto& env = started[0]["env"];
  EXPECT_EQ(env["BRIVANE_DESKTOP_SESSION"], "1");
  EXPECT_EQ(env["BRIVANE_WORKSPACE_BRIDGE"], "127.0.0.1:5");
  EXPECT_EQ(env["BRIVANE_WORKSPACE_TOKEN"], "tok");
  EXPECT_EQ(env["BRIVANE_PLUGIN_PREREQS"], "check");
  // An answer to a later request means the fake has read everything before it.
  EXPECT_TRUE(run(runtime_, server_->request("fake/echo", nullptr)));
  EXPECT_EQ(fake_.received(), (std::vector<std::string>{initialize_line, R"({"method":"initialized"})",
                                                        R"({"id":2,"method":"fake/echo","params":null})"}));
}

TEST_F(Boot, PluginPrereqsIsOnlySetWhenTheClientHasNone) {
  struct Case {
    std::optional<std::string> own;
    std::string child;
  } cases[] = {{std::nullopt, "check"}, {"", ""}, {"skip", "skip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child);
    if (c.own) ::setenv("BRIVANE_PLUGIN_PREREQS", c.own->c_str(), 1);
    else ::unsetenv("BRIVANE_PLUGIN_PREREQS");
    boot_now();
    EXPECT_EQ(fake_.starts().back()["env"]["BRIVANE_PLUGIN_PREREQS"], c.child);
  }
}

TEST_F(Boot, ReadyWithoutHomeOrUserAgentGivesEmptyTextsAndNoHome) {
  fake_.scenario(Json{{"home", nullptr}, {"userAgent", nullptr}});
  boot_now();
  EXPECT_EQ(statuses().back(), std::string{R"({"state":"ready","binary":")"} + FAKE_BRIVANE + R"(","home":"","userAgent":""})");
  EXPECT_EQ(server_->home(), std::nullopt);
}

TEST_F(Boot, FailedStartsStopWithTheirTextAndLeaveNoChild) {
  auto no_exec = fake_.dir() / "no-exec" / "brivane";
  write_file(no_exec, read_file(FAKE_BRIVANE), 0644);
  struct Case {
    std::string name;
    Json scenario;
    std::string binary;
    std::string message;
    std::chrono::milliseconds limit = initialize_limit;
  } cases[] = {
      {"not executable", Json::object(), no_exec.string(), "could not start " + no_exec.string() + ": Permission denied"},
      {"error text", Json{{"methods", {{"initialize", {{{"error", {{"code", 1}, {"message", "no account"}}}}}}}}},
       FAKE_BRIVANE, "no account"},
      {"error without text", Json{{"methods", {{"initialize", {{{"error", {{"code", 7}}}}}}}}}, FAKE_BRIVANE,
       R"({"code":7})"},
      {"no answer", Json{{"methods", {{"initialize", Json::array()}}}}, FAKE_BRIVANE,
       "app-server did not answer initialize", 300ms},
      {"exit during the handshake", Json{{"methods", {{"initialize", {{{"stderr", "bad config"}}, {{"exit", 2}}}}}}},
       FAKE_BRIVANE, "app-server exited"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.scenario(c.scenario);
    ::setenv("BRIVANE_BIN", c.binary.c_str(), 1);
    auto before = fake_.starts().size();
    events_.clear();
    boot_now(c.limit);
    // A child that exits in the handshake also reports its exit first; the
    // start's own text is what the page sees last.
    ASSERT_GE(statuses().size(), 2u);
    EXPECT_EQ(statuses().front(), R"({"state":"starting"})");
    EXPECT_EQ(statuses().back(), stopped(c.message));
    if (fake_.starts().size() > before) {
      EXPECT_TRUE(exits(last_pid()));
    }
    EXPECT_EQ(server_->home(), std::nullopt);
  }
}

TEST_F(Boot, UnexpectedExitReportsTheLastFortyLinesOfStandardError) {
  auto lines = [](int count) { return Json{{"stderr_lines", {{"count", count}, {"prefix", "line "}}}}; };
  struct Case {
    std::string name;
    Json output;  // what the harness writes on standard error before it exits
    std::string message;
  } cases[] = {
      {"none", lines(0), "The Brivane harness exited unexpectedly."},
      {"two", lines(2), "The Brivane harness exited unexpectedly.\nline 1\nline 2"},
      {"fifty", lines(50), "The Brivane harness exited unexpectedly."},
      // "before", a line that is not UTF-8, "after".
      {"invalid UTF-8", Json{{"stderr_hex", "6265666f72650aff0a61667465720a"}},
       "The Brivane harness exited unexpectedly.\nbefore\n\ufffd\nafter"},
  };
  for (int i = 11; i <= 50; ++i) cases[2].message += "\nline " + std::to_string(i);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's "fake/hanging" would let `hang` return before this
    // case's request is written, and the quit could overtake it.
    events_.clear();
    fake_.scenario(Json{{"methods", hanging()}, {"notifications", {{"fake/quit", {c.output, {{"exit", 3}}}}}}});
    boot_now();
    auto pending = hang();
    EXPECT_TRUE(run(runtime_, server_->write(Json{{"method", "fake/quit"}})));
    EXPECT_EQ(get(pending), AppServer::Reply{tl::unexpected(std::string{"app-server exited"})});
    EXPECT_TRUE(status_becomes(stopped(c.message)));
    // Nothing restarts it, and writes now fail plainly.
    EXPECT_EQ(run(runtime_, server_->request("fake/echo", nullptr)),
              AppServer::Reply{tl::unexpected(std::string{not_running})});
  }
}

TEST_F(Boot, AStrayByteOnStandardErrorStopsNeitherTheHarnessNorTheTail) {
  // After the stray byte, more than a pipe holds comes before the answer.
  fake_.scenario(Json{{"methods", {{"fake/noisy", {{{"stderr_hex", "6f6e650aff0a"}},
                                                   {{"stderr_lines", {{"count", 8000}, {"prefix", "later line "}}}},
                                                   {{"result", "still here"}}}}}},
                      {"notifications", {{"fake/quit", {{{"stderr", "last words"}}, {{"exit", 3}}}}}}});
  boot_now();
  EXPECT_EQ(run(runtime_, server_->request("fake/noisy", nullptr)), AppServer::Reply{Json("still here")});
  EXPECT_EQ(run(runtime_, server_->request("fake/echo", 1)), AppServer::Reply{Json(1)});
  EXPECT_TRUE(run(runtime_, server_->write(Json{{"method", "fake/quit"}})));
  std::string message = "The Brivane harness exited unexpectedly.";
  for (int i = 7962; i <= 8000; ++i) message += "\nlater line " + std::to_string(i);
  EXPECT_TRUE(status_becomes(stopped(message + "\nlast words")));
}

TEST_F(Boot, InvalidUtf8OnStandardOutputEndsTheConnectionAndTheChild) {
  fake_.scenario(Json{{"methods", {{"fake/garble", {{{"stdout_hex", "7b22ff7d0a"}}}}}}});
  boot_now();
  auto pid = last_pid();
  EXPECT_EQ(run(runtime_, server_->request("fake/garble", nullptr)),
            AppServer::Reply{tl::unexpected(std::string{"app-server exited"})});
  EXPECT_TRUE(status_becomes(stopped("The Brivane harness exited unexpectedly.")));
  EXPECT_TRUE(exits(pid));
}

TEST_F(Boot, RestartFailsOldRequestsAsStoppedAndIgnoresTheOldChildsEnd) {
  fake_.scenario(Json{{"methods", hanging()}});
  boot_now();
  auto old_pid = last_pid();
  auto pending = hang();
  events_.clear();
  boot_now();
  EXPECT_EQ(get(pending), AppServer::Reply{tl::unexpected(std::string{"app-server stopped"})});
  EXPECT_TRUE(exits(old_pid));
  EXPECT_EQ(statuses(), (std::vector<std::string>{R"({"state":"starting"})", ready_status()}));
  // Ids go on across children: the new child's handshake is request 3.
  EXPECT_EQ(sent("initialize").back()["id"], 3);
  auto echoed = run(runtime_, server_->request("fake/echo", Json{{"a", 1}}));
  EXPECT_EQ(echoed, (AppServer::Reply{Json{{"a", 1}}}));
  EXPECT_EQ(statuses().back(), ready_status());
}

TEST_F(Boot, MissingBinaryLeavesTheConnectedHarnessAlone) {
  int lost = 0;
  app_.manage(std::make_shared<BootHooks>(BootHooks{[&] { ++lost; }, {}, {}}));
  boot_now();
  ::unsetenv("BRIVANE_BIN");
  ::setenv("PATH", (fake_.dir() / "empty").c_str(), 1);
  boot_now();
  EXPECT_EQ(statuses().back(), R"({"state":"missingBinary"})");
  EXPECT_EQ(lost, 1) << "runs are only lost once a replacement exists";
  EXPECT_EQ(fake_.starts().size(), 1u);
  EXPECT_EQ(run(runtime_, server_->request("fake/echo", 5)), AppServer::Reply{Json(5)});
}

TEST_F(Boot, AHarnessThatStoppedReadingDoesNotBlockARestart) {
  fake_.scenario(Json{{"notifications", {{"fake/deaf", {{{"stop_reading", true}}}}}}});
  boot_now();
  auto deaf_pid = last_pid();
  EXPECT_TRUE(run(runtime_, server_->write(Json{{"method", "fake/deaf"}})));
  // Far more than a pipe holds: this write blocks while it holds the connection.
  auto stuck = start(runtime_, server_->request("fake/big", std::string(4 << 20, 'x')));
  boot_now();
  EXPECT_FALSE(get(stuck).has_value());
  EXPECT_TRUE(exits(deaf_pid));
  EXPECT_EQ(statuses().back(), ready_status());
  EXPECT_EQ(run(runtime_, server_->request("fake/echo", 1)), AppServer::Reply{Json(1)});
}

TEST_F(Boot, KillNowEndsTheChildWithoutChangingTheStatus) {
  fake_.scenario(Json{{"methods", hanging()}});
  boot_now();
  auto pid = last_pid();
  auto pending = hang();
  server_->kill_now();
  EXPECT_EQ(get(pending), AppServer::Reply{tl::unexpected(std::string{"app-server stopped"})});
  EXPECT_TRUE(exits(pid));
  // The end of its output is the exit we caused, not an unexpected one.
  run(runtime_, server_->stop());
  EXPECT_EQ(statuses().back(), ready_status());
}

}  // namespace
}  // namespace harness
