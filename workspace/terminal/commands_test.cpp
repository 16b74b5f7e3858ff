#include "workspace/terminal/commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "workspace/terminal/terminals.hpp"
#include "workspace/terminal/test_support.hpp"

namespace workspace::terminal {
namespace {

using platform::json::Json;
using testing::EventLog;

// The six rows as the page reaches them: by name, with a JSON object of
// arguments, answered with JSON text or an error text.
class TerminalCommands : public ::testing::Test {
 protected:
  TerminalCommands() { app_.manage(terminals_); }

  std::string call(const std::string& name, const Json& args) {
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.name == name; });
    if (row == rows_.end()) return "no row " + name;
    auto result = std::get<app::SyncBody>(row->body)(app::Args{name, args}, app::Context{app_, "main"});
    return result ? result->str() : "error: " + result.error();
  }
  void type(std::uint32_t id, const std::string& line, const std::string& marker) {
    ASSERT_EQ(call("terminal_write", {{"id", id}, {"data", line + "\n"}}), "null");
    ASSERT_TRUE(log_->wait_output(id, marker)) << log_->output(id);
  }

  testing::ShellEnvironment shell_;
  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  std::shared_ptr<Terminals> terminals_ = std::make_shared<Terminals>(log_->app());
  // The handle the commands see, whose state store holds the registry. A
  // second one, so that the registry does not hold the store it sits in.
  platform::webview::AppHandle app_ = platform::webview::AppHandle::detached({});
  app::Commands rows_ = terminal_commands();
};

TEST_F(TerminalCommands, OpenTypeResizeReplayClose) {
  const auto home = shell_.home.str();
  const auto work = home + "/work";
  std::filesystem::create_directories(work);
  const auto file = home + "/file.txt";
  std::ofstream{file} << "x";

  EXPECT_EQ(call("terminal_list", Json::object()), "[]");
  struct Create { Json args; std::string answer; } creates[] = {
      {{{"cwd", work}, {"rows", 24}, {"cols", 80}}, R"({"id":1,"title":"sh","cwd":")" + work + R"(","running":true})"},
      {{{"cwd", file}, {"rows", 24}, {"cols", 80}}, R"({"id":2,"title":"sh","cwd":")" + home + R"(","running":true})"},
      {{{"rows", 24}, {"cols", 80}}, R"({"id":3,"title":"sh","cwd":")" + home + R"(","running":true})"},
      {{{"cwd", nullptr}, {"rows", 24}, {"cols", 80}}, R"({"id":4,"title":"sh","cwd":")" + home + R"(","running":true})"},
  };
  for (std::uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(creates[i].args.dump());
    EXPECT_EQ(call("terminal_create", creates[i].args), creates[i].answer);
    const auto opened = log_->named("terminal-opened", i + 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].label, "main");
    EXPECT_EQ(opened[0].text, creates[i].answer);
  }
  const auto listed = Json::parse(call("terminal_list", Json::object()));
  ASSERT_EQ(listed.size(), 4u);
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(listed[i]["id"], i + 1);

  EXPECT_EQ(call("terminal_write", {{"id", 1}, {"data", ""}}), "null");
  type(1, "echo \"size=$(stty size)\"", "size=24 80");
  EXPECT_EQ(call("terminal_resize", {{"id", 1}, {"rows", 40}, {"cols", 120}}), "null");
  type(1, "echo \"size=$(stty size)\"", "size=40 120");

  const auto replay_text = call("terminal_replay", {{"id", 1}});
  EXPECT_EQ(replay_text.rfind("{\"data\":", 0), 0u) << replay_text;
  const auto replay = Json::parse(replay_text);
  EXPECT_NE(replay["data"].get<std::string>().find("size=40 120"), std::string::npos);
  EXPECT_GE(replay["end"].get<std::uint64_t>(), replay["data"].get<std::string>().size());

  EXPECT_EQ(call("terminal_close", {{"id", 1}}), "null");
  const auto closed = log_->named("terminal-closed", 1);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].label, "main");
  EXPECT_EQ(closed[0].text, R"({"id":1})");
  EXPECT_TRUE(log_->wait_event("terminal-exit", 1));
  EXPECT_EQ(call("terminal_close", {{"id", 1}}), "error: There is no terminal 1.");

  // The history outlives the shell.
  type(2, "echo L''AST; exit", "LAST");
  ASSERT_TRUE(log_->wait_event("terminal-exit", 2));
  const auto after = Json::parse(call("terminal_replay", {{"id", 2}}));
  EXPECT_NE(after["data"].get<std::string>().find("LAST"), std::string::npos);
  EXPECT_EQ(Json::parse(call("terminal_list", Json::object()))[0],
            Json::parse(R"({"id":2,"title":"sh","cwd":")" + home + R"(","running":false})"));
}

TEST_F(TerminalCommands, RefusedArgumentsAndUnknownIds) {
  struct Case { std::string command; Json args; std::string answer; } cases[] = {
      {"terminal_create", {{"rows", 70000}, {"cols", 80}},
       "error: invalid args `rows` for command `terminal_create`: invalid value: integer `70000`, expected u16"},
      {"terminal_create", {{"rows", 24}, {"cols", -1}},
       "error: invalid args `cols` for command `terminal_create`: invalid value: integer `-1`, expected u16"},
      {"terminal_create", {{"cwd", 5}, {"rows", 24}, {"cols", 80}},
       "error: invalid args `cwd` for command `terminal_create`: invalid type: integer `5`, expected a string"},
      {"terminal_create", {{"cols", 80}},
       "error: invalid args `rows` for command `terminal_create`: command terminal_create missing required key rows"},
      {"terminal_write", {{"id", 4294967296}, {"data", "x"}},
       "error: invalid args `id` for command `terminal_write`: invalid value: integer `4294967296`, expected u32"},
      {"terminal_write", {{"id", 1}}, "error: invalid args `data` for command `terminal_write`: command terminal_write missing required key data"},
      {"terminal_resize", {{"id", 1}, {"rows", 10}, {"cols", 65536}},
       "error: invalid args `cols` for command `terminal_resize`: invalid value: integer `65536`, expected u16"},
      {"terminal_write", {{"id", 99}, {"data", ""}}, "error: There is no terminal 99."},
      {"terminal_write", {{"id", 99}, {"data", "x"}}, "error: There is no terminal 99."},
      {"terminal_resize", {{"id", 99}, {"rows", 10}, {"cols", 10}}, "error: There is no terminal 99."},
      {"terminal_replay", {{"id", 99}}, "error: There is no terminal 99."},
      {"terminal_close", {{"id", 99}}, "error: There is no terminal 99."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    EXPECT_EQ(call(c.command, c.args), c.answer);
  }
  EXPECT_TRUE(log_->events().empty());
  EXPECT_TRUE(terminals_->list().empty());
}

}  // namespace
}  // namespace workspace::terminal
