#include "workspace/bridge/workspace.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <regex>

namespace workspace {
namespace {

using platform::json::Json;
using platform::webview::AppHandle;

AppHandle quiet_app() { return AppHandle::detached([](auto, auto, const auto&) {}); }

TEST(Workspace, BindsLoopbackWithAFreshTokenAndAClosedOnExecListener) {
  asio::io_context io;
  auto first = Workspace::bind(quiet_app(), io.get_executor());
  auto second = Workspace::bind(quiet_app(), io.get_executor());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();

  auto env = (*first)->env();
  ASSERT_EQ(env.size(), 2u);
  EXPECT_EQ(env[0].first, "BRIVANE_WORKSPACE_BRIDGE");
  EXPECT_EQ(env[0].second, "127.0.0.1:" + std::to_string((*first)->port()));
  EXPECT_EQ(env[1].first, "BRIVANE_WORKSPACE_TOKEN");
  EXPECT_TRUE(std::regex_match(env[1].second,
                               std::regex{"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"}))
      << env[1].second;
  EXPECT_NE((*first)->token(), (*second)->token());
  EXPECT_FALSE((*first)->enabled());

  auto listener = (*first)->take_listener();
  ASSERT_TRUE(listener);
  EXPECT_TRUE(::fcntl(listener->native_handle(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(listener->non_blocking());
  EXPECT_EQ(listener->local_endpoint().address().to_string(), "127.0.0.1");
  EXPECT_FALSE((*first)->take_listener()) << "the listener is handed out once";

  // Something really listens there.
  asio::ip::tcp::socket client{io};
  std::error_code error;
  client.connect({asio::ip::address_v4::loopback(), (*first)->port()}, error);
  EXPECT_FALSE(error) << error.message();
}

TEST(Workspace, TextResultHasSortedKeysAndAlwaysTheErrorFlag) {
  EXPECT_EQ(platform::json::dump(text_result("", false)), R"({"content":[{"text":"","type":"text"}],"isError":false})");
  EXPECT_EQ(platform::json::dump(text_result("no", true)), R"({"content":[{"text":"no","type":"text"}],"isError":true})");
}

// Runs one of the workspace's sync commands against an application whose state
// store holds `workspace`.
app::CommandResult call(const std::string& name, Json args, const std::shared_ptr<Workspace>& workspace) {
  auto app = quiet_app();
  if (workspace) app.manage(workspace);
  for (const auto& command : workspace_commands()) {
    if (command.name == name) return std::get<app::SyncBody>(command.body)(app::Args{name, std::move(args)}, {app, "main"});
  }
  return tl::unexpected(std::string{"no such command"});
}

TEST(WorkspaceCommands, InfoNamesTheExecutableTheFlagAndTheVariables) {
  auto info = call("workspace_info", Json::object(), nullptr);
  ASSERT_TRUE(info) << info.error();
  const auto exe = executable_path().value();
  EXPECT_EQ(info->str(), R"({"exe":)" + Json(exe).dump() +
                             R"(,"flag":"--workspace-mcp","env":["BRIVANE_WORKSPACE_BRIDGE","BRIVANE_WORKSPACE_TOKEN"]})");
}

TEST(WorkspaceCommands, SetEnabledTakesOnlyABoolean) {
  asio::io_context io;
  auto workspace = Workspace::bind(quiet_app(), io.get_executor()).value();
  ASSERT_TRUE(call("workspace_set_enabled", Json{{"enabled", true}}, workspace));
  EXPECT_TRUE(workspace->enabled());

  auto refused = call("workspace_set_enabled", Json{{"enabled", "yes"}}, workspace);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "invalid args `enabled` for command `workspace_set_enabled`: invalid type: string \"yes\", expected a boolean");
  EXPECT_TRUE(workspace->enabled()) << "a refused call leaves the flag";

  auto missing = call("workspace_set_enabled", Json::object(), workspace);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "invalid args `enabled` for command `workspace_set_enabled`: "
                             "command workspace_set_enabled missing required key enabled");
}

TEST(WorkspaceCommands, FilesViewKeepsWhatThePageSends) {
  asio::io_context io;
  auto workspace = Workspace::bind(quiet_app(), io.get_executor()).value();
  ASSERT_TRUE(call("workspace_files_view", Json{{"view", {{"root", "/tmp"}, {"selected", nullptr}}}}, workspace));
  EXPECT_EQ(workspace->files().root, "/tmp");
  EXPECT_FALSE(workspace->files().selected);

  auto refused = call("workspace_files_view", Json{{"view", {{"root", 3}}}}, workspace);
  ASSERT_FALSE(refused);
  EXPECT_EQ(workspace->files().root, "/tmp");
}

}  // namespace
}  // namespace workspace
