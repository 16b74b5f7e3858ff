#include "harness/login.hpp"

#include <gtest/gtest.h>

#include "harness/installer.hpp"
#include "harness/test_support.hpp"

namespace harness {
namespace {

using namespace testing;

TEST(LoginUrl, FirstAddressThatIsNotTheLocalCallback) {
  struct Case {
    std::string line;
    std::optional<std::string> url;
  } cases[] = {
      {"go to http://localhost:1455/cb then https://auth.example/a?b=1 or https://other", "https://auth.example/a?b=1"},
      {"callback on http://127.0.0.1:1455/", std::nullopt},
      {"just http here", "http"},
      {"htt p", std::nullopt},
      {"\u3000https://x.example\u3000", "https://x.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(login_url_in(c.line), c.url);
  }
}

class Login : public HarnessTest {
 protected:
  tl::expected<void, std::string> login_now(std::chrono::milliseconds limit = login_limit) {
    return run(runtime_, login(app_, server_, control_, limit));
  }
  std::shared_ptr<LoginControl> control_ = std::make_shared<LoginControl>();
};

TEST_F(Login, SignInForwardsTheAddressAndRestarts) {
  fake_.scenario(Json{{"login", {{"lines", {{{"stream", "stderr"}, {"text", "waiting on http://localhost:9/cb"}},
                                            {{"stream", "stdout"}, {"text", "open https://auth.example/x now"}},
                                            {{"stream", "stdout"}, {"hex", "ff0a"}}}}}}});
  auto signed_in = login_now();
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ(events_.payloads("login-url"), (std::vector<std::string>{R"("https://auth.example/x")"}));
  EXPECT_EQ(fake_.starts()[0]["argv"], Json::array({"login"}));
  EXPECT_EQ(fake_.starts().back()["argv"], Json::array({"app-server"}));
  EXPECT_EQ(statuses().back().substr(0, 17), R"({"state":"ready",)");
  EXPECT_TRUE(fs::exists(fake_.brivane_home() / "auth.json"));
}

TEST_F(Login, FailuresLeaveTheHarnessAlone) {
  struct Case {
    Json login;
    std::chrono::milliseconds limit;
    std::string error;
  } cases[] = {
      {{{"exit", 1}}, login_limit, "Sign-in did not finish."},
      {{{"delay", 30}}, 300ms, "Sign-in timed out."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    fake_.scenario(Json{{"login", c.login}});
    EXPECT_EQ(login_now(c.limit).error(), c.error);
  }
  ::unsetenv("BRIVANE_BIN");
  ::setenv("PATH", (fake_.dir() / "empty").c_str(), 1);
  EXPECT_EQ(login_now().error(), "Brivane CLI not found.");
  EXPECT_TRUE(statuses().empty());
}

TEST_F(Login, CancelAndASecondSignInEndTheRunningOne) {
  fake_.scenario(Json{{"login", {{"delay", 30}}}});
  control_->cancel();  // nothing running: nothing happens
  auto first = start(runtime_, login(app_, server_, control_, login_limit));
  EXPECT_TRUE(events_.wait_for([](const auto& events) { return !events.empty(); }));  // its address is out
  auto second = start(runtime_, login(app_, server_, control_, login_limit));
  EXPECT_EQ(get(first).error(), "Sign-in cancelled.");
  EXPECT_TRUE(events_.wait_for([](const auto& events) { return events.size() >= 2; }));
  control_->cancel();
  EXPECT_EQ(get(second).error(), "Sign-in cancelled.");
}

TEST_F(Login, SignOut) {
  write_file(fake_.brivane_home() / "auth.json", "{}");
  EXPECT_TRUE(run(runtime_, logout(app_, server_)));
  EXPECT_FALSE(fs::exists(fake_.brivane_home() / "auth.json"));
  EXPECT_EQ(statuses().back().substr(0, 17), R"({"state":"ready",)");
  fake_.scenario(Json{{"logout", {{"exit", 1}, {"stderr", "  not signed in \t"}}}});
  EXPECT_EQ(run(runtime_, logout(app_, server_)).error(), "not signed in");
}

class Installer : public HarnessTest {
 protected:
  void SetUp() override {
    // A `curl` first on PATH that "downloads" the test's script: no network.
    write_file(fake_.dir() / "bin" / "curl",
               "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
               "cp \"$FAKE_INSTALL_SCRIPT\" \"$out\"\n",
               0755);
    ::setenv("PATH", ((fake_.dir() / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    ::setenv("FAKE_INSTALL_SCRIPT", (fake_.dir() / "install.sh").c_str(), 1);
    ::unsetenv("BRIVANE_BIN");
  }
  void TearDown() override {
    ::unsetenv("FAKE_INSTALL_SCRIPT");
    HarnessTest::TearDown();
  }
  tl::expected<void, std::string> install_now(const std::string& script, std::chrono::milliseconds limit = 600s) {
    write_file(fake_.dir() / "install.sh", script);
    install::Options options;
    options.limit = limit;
    return run(runtime_, install::run(app_, server_, options));
  }
};

TEST_F(Installer, FailureKeepsTheLastThirtyLinesAndStreamsThemAll) {
  auto failed = install_now("i=1; while [ $i -le 100 ]; do echo \"line $i\"; i=$((i+1)); done\nprintf 'last\\r\\n'\n"
                            "printf 'no newline'\nexit 3\n");
  std::string expected = "The installer failed (exit status: 3).\n";
  for (int i = 73; i <= 100; ++i) expected += "line " + std::to_string(i) + "\n";
  expected += "last\nno newline";
  EXPECT_EQ(failed.error(), expected);
  auto logged = events_.payloads("install-log");
  ASSERT_EQ(logged.size(), 102u);
  EXPECT_EQ(logged[0], R"("line 1")");
  EXPECT_EQ(logged[100], R"("last")");
  EXPECT_TRUE(statuses().empty()) << "no restart";
}

TEST_F(Installer, OutcomesAfterTheScript) {
  EXPECT_EQ(install_now("echo $BRIVANE_NON_INTERACTIVE\n").error(),
            "The installer finished, but brivane was not found where it installs to.");
  EXPECT_EQ(events_.payloads("install-log"), (std::vector<std::string>{R"("1")"}));

  EXPECT_EQ(install_now("sleep 30\n", 300ms).error(), "The installer timed out.");

  auto installed = fake_.dir() / "install" / "brivane";  // BRIVANE_INSTALL_DIR
  EXPECT_TRUE(install_now("mkdir -p \"$BRIVANE_INSTALL_DIR\" && cp " FAKE_BRIVANE " \"$BRIVANE_INSTALL_DIR/brivane\"\n"));
  EXPECT_EQ(server_->status(), ServerStatus::ready(installed.string(), fake_.brivane_home().string(), "fake-brivane/0.0.1"));
}

}  // namespace
}  // namespace harness
