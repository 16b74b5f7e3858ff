// A window whose page goes after another's (`WindowDecl::load_after`): its page
// has not started while the leader comes up, and it always starts in the end,
// also when the leader never shows anything; naming no existing window loads
// it at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/webview/app.hpp"
#include "platform/webview/gui_steps.hpp"
#include "platform/webview/test_display.hpp"

namespace platform::webview {
namespace {

using testing::Steps;

constexpr auto patience = std::chrono::seconds{60};
constexpr const char* follower_url = "brivane://app/follower.html";

WindowDecl window(std::string label, std::string page, bool visible) {
  WindowDecl decl;
  decl.label = std::move(label);
  decl.page = std::move(page);
  decl.title = decl.label;
  decl.inner_size = {400, 300};
  decl.visible = visible;
  decl.focused = visible;
  return decl;
}

struct Case {
  std::string name;
  bool leader_visible;
  std::string load_after;
  bool at_once;  // the follower's page has started when the loop first turns
};

TEST(FollowerLoad, StartsAfterTheLeaderAndAlwaysInTheEnd) {
  testing::TestDisplay display;
  auto config_home = std::filesystem::temp_directory_path() / ("follower-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(config_home);
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);

  const Case cases[] = {
      // The leader's pages are not served, so its view shows WebKit's error
      // page: content that paints.
      {"leader shown", true, "leader", false},
      // A leader that is never shown never draws; the follower goes anyway.
      {"leader hidden", false, "leader", false},
      {"no such leader", true, "elsewhere", true},
      {"no leader named", true, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context context;
    context.product = Product{"Follower test", "0.0.1", "", "dev.brivane.follower-test", "follower-test"};
    auto follower = window("follower", "follower.html", false);
    follower.load_after = c.load_after;
    context.windows = {window("leader", "leader.html", c.leader_visible), follower};
    context.assets_root = "/dev/brivane/follower-test";  // nothing there

    std::optional<std::string> first_seen;
    std::optional<std::string> last_seen;
    bool timed_out = false;
    auto deadline = std::chrono::steady_clock::now() + patience;
    Steps steps;
    steps.then_do([&](App& app) { first_seen = app.current_url("follower"); })
        .then([&](App& app) {
          last_seen = app.current_url("follower");
          timed_out = std::chrono::steady_clock::now() > deadline;
          return last_seen == follower_url || timed_out;
        });
    auto run = testing::run_steps(std::move(context), std::move(steps));
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(*run, 0);

    EXPECT_EQ(first_seen == follower_url, c.at_once) << first_seen.value_or("(none)");
    EXPECT_FALSE(timed_out) << last_seen.value_or("(none)");
    EXPECT_EQ(last_seen, follower_url);
  }
  std::filesystem::remove_all(config_home);
}

}  // namespace
}  // namespace platform::webview
