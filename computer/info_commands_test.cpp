#include "computer/info_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>

#include "harness/app_server.hpp"
#include "workspace/bridge/workspace.hpp"
#include "platform/json/json.hpp"

namespace computer_use {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SkillFile : public testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("skill-test-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }
  fs::path home_;
};

TEST_F(SkillFile, InstallTwiceKeepsOneFileWithTheSameText) {
  const auto expected = (home_ / "skills" / "computer-use" / "SKILL.md").string();
  ASSERT_EQ(install_skill(home_, true).value(), expected);
  const auto first = read(expected);
  ASSERT_EQ(install_skill(home_, true).value(), expected);
  EXPECT_EQ(read(expected), first);
  EXPECT_TRUE(first.starts_with("---\nname: computer-use\ndescription: "));
  EXPECT_TRUE(first.ends_with("end the task.\n"));
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "skills" / "computer-use"), fs::directory_iterator{}), 1);
  for (const char* heading : {"\n# Computer use\n", "\n## How to work\n", "\n## Rules\n"}) {
    EXPECT_NE(first.find(heading), std::string::npos) << heading;
  }
  for (char c : first) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "the skill text is ASCII";
}

TEST_F(SkillFile, UninstallRemovesTheFolderWithExtraFilesAndAcceptsAMissingOne) {
  const auto folder = home_ / "skills" / "computer-use";
  ASSERT_TRUE(install_skill(home_, true));
  std::ofstream{folder / "notes.txt"} << "mine";
  EXPECT_EQ(install_skill(home_, false).value(), (folder / "SKILL.md").string());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(home_ / "skills"));
  EXPECT_EQ(install_skill(home_, false).value(), (folder / "SKILL.md").string());
}

TEST_F(SkillFile, AFileWhereTheFolderShouldBeFails) {
  std::ofstream{home_ / "skills"} << "in the way";
  auto result = install_skill(home_, true);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
}

// Sets or unsets environment variables for one test and puts them back.
class Environment {
 public:
  Environment(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>{old} : std::nullopt);
      set(name, value);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) set(name, value);
  }

 private:
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

app::CommandResult call(const std::string& name, platform::json::Json args, const platform::webview::AppHandle& app) {
  for (const auto& command : info_commands()) {
    if (command.name == name) return std::get<app::SyncBody>(command.body)(app::Args{name, std::move(args)}, {app, "main"});
  }
  return tl::unexpected(std::string{"no such command"});
}

platform::webview::AppHandle quiet_app() { return platform::webview::AppHandle::detached([](auto, auto, const auto&) {}); }

TEST(ComputerUseInfo, DescribesTheSessionInTheRecordsOrder) {
  struct Case {
    const char* what;
    std::optional<std::string> display, wayland_display, session_type;
    std::string tail;  // the record after "exe" and "flag"
  };
  const std::string env =
      R"("env":["BRIVANE_DESKTOP_SESSION","BRIVANE_WORKSPACE_BRIDGE","BRIVANE_WORKSPACE_TOKEN","DISPLAY",)"
      R"("XAUTHORITY","WAYLAND_DISPLAY","XDG_SESSION_TYPE","XDG_CURRENT_DESKTOP","XDG_RUNTIME_DIR",)"
      R"("XDG_STATE_HOME","DBUS_SESSION_BUS_ADDRESS"]})";
  const Case cases[] = {
      {"X11 with a display", ":0", std::nullopt, "x11", R"("supported":true,"reason":null,"portal":false,"permissions":false,)" + env},
      {"X11 without a display", std::nullopt, std::nullopt, std::nullopt,
       R"("supported":false,"reason":"Computer use needs a graphical session (X11 or Wayland).","portal":false,"permissions":false,)" + env},
      {"Wayland without a display", std::nullopt, "wayland-0", std::nullopt,
       R"("supported":true,"reason":null,"portal":true,"permissions":false,)" + env},
      {"Wayland by session type", ":1", std::nullopt, "wayland",
       R"("supported":true,"reason":null,"portal":true,"permissions":false,)" + env},
  };
  const auto exe = platform::json::dump(platform::json::Json(workspace::executable_path().value()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Environment environment{{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", c.wayland_display}, {"XDG_SESSION_TYPE", c.session_type}};
    auto info = call("computer_use_info", platform::json::Json::object(), quiet_app());
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->str(), R"({"exe":)" + exe + R"(,"flag":"--computer-use-mcp",)" + c.tail);
  }
}

TEST(ComputerUseCommands, SkillWithoutAHarnessHomeTouchesNothing) {
  asio::io_context io;
  auto app = quiet_app();
  app.manage(harness::AppServer::create(app, io.get_executor()));
  for (bool install : {true, false}) {
    auto result = call("computer_use_skill", platform::json::Json{{"install", install}}, app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the Brivane harness is not running");
  }
  app.release_state();
}

TEST(ComputerUseCommands, SkillBeforeTheHarnessConnectionExistsFailsTheSameWay) {
  for (bool install : {true, false}) {
    auto result = call("computer_use_skill", platform::json::Json{{"install", install}}, quiet_app());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the Brivane harness is not running");
  }
}

TEST(ComputerUseCommands, MacPermissionCommandsAlwaysFail) {
  const std::string macos = "Only macOS asks for these permissions.";
  EXPECT_EQ(call("computer_mac_request", platform::json::Json{{"kind", "screen"}}, quiet_app()).error(), macos);
  EXPECT_EQ(call("computer_mac_permissions", platform::json::Json::object(), quiet_app()).error(), macos);
  EXPECT_EQ(call("computer_mac_request", platform::json::Json::object(), quiet_app()).error(),
            "invalid args `kind` for command `computer_mac_request`: command computer_mac_request missing required key kind");
}

}  // namespace
}  // namespace computer_use
