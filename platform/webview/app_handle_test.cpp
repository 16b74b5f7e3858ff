#include "platform/webview/app_handle.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <thread>
#include <vector>

#include "platform/version.hpp"
#include "platform/webview/app.hpp"

namespace platform::webview {
namespace {

struct Answer {
  bool ok;
  std::string text;
};

TEST(Responder, AnswersExactlyOnce) {
  std::vector<Answer> answers;
  auto responder = Responder::to([&](bool ok, std::string text) { answers.push_back({ok, std::move(text)}); });
  auto copy = responder;
  copy.resolve(JsonText::raw("42"));
  responder.reject("too late");
  copy.resolve(nullptr);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].text, "42");
  EXPECT_TRUE(responder.answered());
}

TEST(Responder, DroppedUnansweredRejects) {
  std::vector<Answer> answers;
  {
    auto responder = Responder::to([&](bool ok, std::string text) { answers.push_back({ok, std::move(text)}); });
    auto copy = responder;
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].text, "the command was dropped");
}

TEST(Responder, RejectKeepsTheTextUnchanged) {
  std::vector<Answer> answers;
  auto responder = Responder::to([&](bool ok, std::string text) { answers.push_back({ok, std::move(text)}); });
  responder.reject("Command Rpc not found");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, "Command Rpc not found");
}

TEST(Responder, ManyThreadsRaceOneAnswerWins) {
  std::atomic<int> count{0};
  auto responder = Responder::to([&](bool, std::string) { ++count; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([responder, i] { responder.resolve(JsonText::raw(std::to_string(i))); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count.load(), 1);
}

TEST(AppHandle, DetachedSinkReceivesEventsAndLabels) {
  struct Seen {
    std::string label, event, payload;
  };
  std::vector<Seen> seen;
  auto app = AppHandle::detached([&](std::string_view label, std::string_view event, const JsonText& payload) {
    seen.push_back({std::string{label}, std::string{event}, payload.str()});
  });
  app.emit("server-status", json::Json{{"state", "ready"}});
  app.emit_to("main", "browser-state", JsonText::raw(R"({"tabs":[],"active":null})"));
  app.emit("automations-changed", nullptr);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].label, "");
  EXPECT_EQ(seen[0].payload, R"({"state":"ready"})");
  EXPECT_EQ(seen[1].label, "main");
  EXPECT_EQ(seen[1].event, "browser-state");
  EXPECT_EQ(seen[2].payload, "null");
}

TEST(AppHandle, StateStoreByType) {
  struct Counter { int value = 0; };
  struct Other { std::string name; };
  auto app = AppHandle::detached({});
  EXPECT_EQ(app.state<Counter>(), nullptr);
  app.manage(std::make_shared<Counter>(Counter{7}));
  app.manage(std::make_shared<Other>(Other{"x"}));
  auto copy = app;
  ASSERT_NE(copy.state<Counter>(), nullptr);
  EXPECT_EQ(copy.state<Counter>()->value, 7);
  EXPECT_EQ(copy.state<Other>()->name, "x");
}

TEST(AppHandle, DetachedExitAndRestartDoNothing) {
  auto app = AppHandle::detached({});
  app.exit(0);
  app.request_restart();
  EXPECT_EQ(app.version(), platform::version);
}

TEST(ConfigDir, FollowsXdgConfigHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/tmp/xdg", "/home/a", "/tmp/xdg/dev.brivane.desktop"},
      {"/tmp/xdg/", "/home/a", "/tmp/xdg/dev.brivane.desktop"},
      {nullptr, "/home/a", "/home/a/.config/dev.brivane.desktop"},
      {"", "/home/a", "/home/a/.config/dev.brivane.desktop"},
      {"relative/dir", "/home/a", "/home/a/.config/dev.brivane.desktop"},
  };
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1); else unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", c.home, 1);
    EXPECT_EQ(config_dir_for("dev.brivane.desktop"), c.expected);
  }
  if (old_xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
}

TEST(ResourceDir, PrefersTheAppImageThenTheInstallThenTheExecutablesFolder) {
  namespace fs = std::filesystem;
  auto root = fs::temp_directory_path() / ("resource-dir-" + std::to_string(::getpid()));
  fs::create_directories(root / "appimage/usr/lib/brivane-desktop");
  fs::create_directories(root / "appimage/usr/bin");
  fs::create_directories(root / "prefix/lib/brivane-desktop");
  fs::create_directories(root / "prefix/bin");
  fs::create_directories(root / "build/app");
  auto at = [&](const char* part) { return (root / part).string(); };
  struct Case {
    std::string exe;
    std::optional<std::string> appdir;
    std::string expected;
  } cases[] = {
      {at("appimage/usr/bin/brivane-desktop"), at("appimage"), at("appimage/usr/lib/brivane-desktop")},
      {at("prefix/bin/brivane-desktop"), std::nullopt, at("prefix/lib/brivane-desktop")},
      // An APPDIR that holds no resources (a stale variable) is not trusted.
      {at("prefix/bin/brivane-desktop"), at("build"), at("prefix/lib/brivane-desktop")},
      {at("prefix/bin/brivane-desktop"), std::string{}, at("prefix/lib/brivane-desktop")},
      {at("build/app/brivane-desktop"), std::nullopt, at("build/app")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe + " in " + c.appdir.value_or("(no APPDIR)"));
    std::optional<std::string_view> appdir;
    if (c.appdir) appdir = *c.appdir;
    EXPECT_EQ(resource_dir_from(c.exe, appdir, "brivane-desktop"), c.expected);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace platform::webview
