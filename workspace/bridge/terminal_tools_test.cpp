// The terminal and file tools through `Workspace::call`, on real /bin/sh
// terminals with a temporary HOME; approvals are answered from the test's
// thread the way the page answers them.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/runtime/runtime.hpp"
#include "workspace/bridge/tool_args.hpp"
#include "workspace/bridge/workspace.hpp"
#include "workspace/terminal/terminals.hpp"
#include "workspace/terminal/test_support.hpp"

namespace workspace {
namespace {

using platform::json::Json;
using terminal::testing::Event;
using terminal::testing::EventLog;
using terminal::testing::ShellEnvironment;
using terminal::testing::TempDir;
using namespace std::chrono_literals;

TEST(ToolArgs, ReadOnlyNonNegativeIntegers) {
  struct Case {
    Json args;
    std::optional<std::uint32_t> id;
    std::size_t lines;
    std::chrono::milliseconds wait;
  } cases[] = {
      {Json::object(), std::nullopt, 200, 10000ms},
      {nullptr, std::nullopt, 200, 10000ms},
      {Json::array({1}), std::nullopt, 200, 10000ms},
      {{{"id", 3}, {"lines", 0}, {"wait_ms", 0}}, 3u, 0, 0ms},
      {{{"id", -1}, {"lines", 5000}, {"wait_ms", 60000}}, std::nullopt, 2000, 30000ms},
      {{{"id", 1.5}, {"lines", -3}, {"wait_ms", "5000"}}, std::nullopt, 200, 10000ms},
      {{{"id", "2"}, {"lines", 2.5}, {"wait_ms", -1}}, std::nullopt, 200, 10000ms},
      {{{"id", 4294967296u}, {"lines", 2000}, {"wait_ms", 30000}}, std::nullopt, 2000, 30000ms},
      {{{"id", 4294967295u}, {"lines", 1999}, {"wait_ms", 1.0}}, 4294967295u, 1999, 10000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(tool_args::terminal(c.args), c.id);
    EXPECT_EQ(tool_args::lines(c.args), c.lines);
    EXPECT_EQ(tool_args::wait(c.args), c.wait);
  }
}

TEST(ToolArgs, TheBrowserToolsArguments) {
  const Json args{{"element", 7}, {"x", 1.5}, {"y", "2"}, {"url", "a.com"}, {"pixels", -50000}};
  EXPECT_EQ(tool_args::element(args), 7u);
  EXPECT_EQ(tool_args::element(Json{{"element", -1}}), std::nullopt);
  EXPECT_EQ(tool_args::element(Json{{"element", 2.0}}), std::nullopt);
  EXPECT_EQ(tool_args::number(args, "x"), 1.5);
  EXPECT_EQ(tool_args::number(args, "y"), std::nullopt);
  EXPECT_EQ(tool_args::text(args, "url"), "a.com");
  EXPECT_EQ(tool_args::text(args, "x"), std::nullopt);
  EXPECT_EQ(tool_args::compact(args, "y"), "\"2\"");
  EXPECT_EQ(tool_args::compact(args, "missing"), "null");
  EXPECT_EQ(tool_args::pixels(args), -20000);
  EXPECT_EQ(tool_args::pixels(Json{{"pixels", 18446744073709551615u}}), 600);
  EXPECT_EQ(tool_args::pixels(Json{{"pixels", 1.5}}), 600);
  EXPECT_EQ(tool_args::pixels(Json::array()), 600);
}

TEST(ResolvePath, RebuildsFromComponentsWithoutResolvingDotDot) {
  struct Case {
    std::optional<std::string> root;
    std::string path, full;
  } cases[] = {
      {"/home/u/app", "src/main.rs", "/home/u/app/src/main.rs"},
      {"/home/u/app", "./src//lib.rs/", "/home/u/app/src/lib.rs"},
      {"/home/u/app", "../notes.txt", "/home/u/app/../notes.txt"},
      {"/home/u/app", "/etc/hosts", "/etc/hosts"},
      {std::nullopt, "./a//b", "./a/b"},
      {std::nullopt, "src/a.rs", "src/a.rs"},
      {"/home/u/app/", "a/./b/.", "/home/u/app/a/b"},
      {"rel", "./x", "rel/x"},
      {"", "x", "x"},
      {"/", "", "/"},
      {"/p", "bad\xff", "/p/bad\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(resolve_path(c.root, c.path), c.full);
  }
}

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.manage(terminals_);
    workspace_ = Workspace::bind(app_, runtime_.executor()).value();
    app_.manage(workspace_);
  }
  void TearDown() override {
    terminals_->close_all();
    app_.release_state();
  }

  std::future<ToolOutcome> start(std::string tool, Json args = Json::object()) {
    return asio::co_spawn(runtime_.executor(), workspace_->call(std::move(tool), std::move(args)), asio::use_future);
  }
  ToolOutcome call(std::string tool, Json args = Json::object()) { return start(std::move(tool), std::move(args)).get(); }
  // The text of a successful result.
  std::string text(const ToolOutcome& outcome) {
    EXPECT_TRUE(outcome) << outcome.error();
    if (!outcome) return {};
    EXPECT_EQ((*outcome)["isError"], false);
    return (*outcome)["content"][0]["text"].get<std::string>();
  }

  std::vector<Event> named(std::string_view name) const {
    std::vector<Event> out;
    for (auto& e : log_->events())
      if (e.name == name) out.push_back(e);
    return out;
  }
  // Waits for question number `n` (from 1) and answers it.
  Json answer(std::size_t n, Decision decision) {
    EXPECT_TRUE(log_->wait([&](const EventLog&) { return named("workspace-approval").size() >= n; }));
    auto card = named("workspace-approval").at(n - 1).payload;
    workspace_->decide(card["id"].get<std::string>(), decision);
    return card;
  }
  std::uint32_t open(std::optional<std::string> cwd = {}) { return terminals_->create(std::move(cwd)).value().id; }
  void type(std::uint32_t id, const std::string& line, const std::string& marker) {
    ASSERT_TRUE(terminals_->write(id, line + "\n"));
    ASSERT_TRUE(log_->wait_output(id, marker)) << log_->output(id);
  }

  ShellEnvironment shell_;
  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  platform::webview::AppHandle app_ = log_->app();
  std::shared_ptr<terminal::Terminals> terminals_ = std::make_shared<terminal::Terminals>(app_);
  platform::runtime::Runtime runtime_{2, 1};
  std::shared_ptr<Workspace> workspace_;
};

TEST_F(ToolsTest, ListIsPrettyJsonInRecordOrder) {
  EXPECT_EQ(text(call("terminal_list")), "[]");
  TempDir folder;
  const auto id = open(folder.str());
  EXPECT_EQ(text(call("terminal_list", nullptr)), "[\n  {\n    \"id\": " + std::to_string(id) +
                                                      ",\n    \"title\": \"sh\",\n    \"cwd\": " + Json(folder.str()).dump() +
                                                      ",\n    \"running\": true\n  }\n]");
}

TEST_F(ToolsTest, ReadPicksTheTerminalAndCapsTheLines) {
  EXPECT_EQ(call("terminal_read").error(), "No terminal is open.");
  const auto one = open(), two = open(), three = open();
  // The markers are worked out by the shell, so the echo of the typed line
  // does not count as its output.
  type(one, "echo mark-$((1))", "mark-1\r\n");
  type(two, "echo mark-$((2))", "mark-2\r\n");
  type(three, "seq 1 2100; echo mark-$((3))", "mark-3\r\n");

  for (const Json& id : {Json(-1), Json(1.5), Json("2"), Json(4294967296u), Json(nullptr)}) {
    SCOPED_TRACE(id.dump());
    Json args = Json::object();
    args["id"] = id;
    const auto read = text(call("terminal_read", args));
    EXPECT_NE(read.find("mark-3\n"), std::string::npos) << read;
  }
  EXPECT_NE(text(call("terminal_read", {{"id", two}})).find("mark-2\n"), std::string::npos);
  EXPECT_EQ(call("terminal_read", {{"id", 99}}).error(), "There is no terminal 99.");

  EXPECT_EQ(text(call("terminal_read", {{"lines", 5000}})), terminals_->read_text(three, 2000).value());
  EXPECT_EQ(text(call("terminal_read", {{"lines", -3}})), terminals_->read_text(three, 200).value());
  EXPECT_EQ(text(call("terminal_read", {{"lines", 2.5}})), terminals_->read_text(three, 200).value());
  EXPECT_EQ(text(call("terminal_read", {{"lines", 0}})), terminals_->read_text(three, 0).value());
  EXPECT_TRUE(named("workspace-approval").empty());
}

TEST_F(ToolsTest, RunWithNoWaitAnswersAfterTheShortestSettle) {
  const auto id = open();
  type(id, "echo ready", "ready\r\n");
  const auto begin = std::chrono::steady_clock::now();
  auto outcome = start("terminal_run", {{"command", "echo ran-$((6*7))"}, {"wait_ms", 0}});
  auto card = answer(1, Decision::once);
  EXPECT_EQ(card["title"], "Run in terminal " + std::to_string(id));
  EXPECT_EQ(card["detail"], "echo ran-$((6*7))");
  auto reply = text(outcome.get());
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, 1050ms);
  EXPECT_LT(took, 1700ms);
  const std::string head = "Sent to terminal " + std::to_string(id) + ". It may still be running; use terminal_read to check.\n\n";
  ASSERT_EQ(reply.substr(0, head.size()), head);
  EXPECT_NE(reply.find("ran-42"), std::string::npos) << reply;
  auto opened = named("workspace-open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].label, "main");
  EXPECT_EQ(opened[0].text, R"({"pane":"terminal","path":null})");
}

TEST_F(ToolsTest, RunRefusesBeforeAskingWhenItCannot) {
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {{{"command", 5}}, "`command` must be a string."},
      {Json::object(), "`command` must be a string."},
      {{{"command", "ls"}, {"id", 99}}, "There is no terminal 99."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call("terminal_run", c.args).error(), c.error);
  }
  EXPECT_FALSE(call("terminal_run", {{"command", "   "}}));
  EXPECT_FALSE(call("terminal_run", {{"command", "a\nb"}}));

  const auto id = open();
  ASSERT_TRUE(terminals_->write(id, "exit\n"));
  ASSERT_TRUE(log_->wait_event("terminal-exit", id));
  EXPECT_EQ(call("terminal_run", {{"command", "ls"}, {"id", id}}).error(),
            "Terminal " + std::to_string(id) + " has exited.");
  EXPECT_TRUE(named("workspace-approval").empty());
}

TEST_F(ToolsTest, InterruptWithoutTerminalsAsksNothing) {
  EXPECT_EQ(call("terminal_interrupt").error(), "No terminal is open.");
  EXPECT_TRUE(named("workspace-approval").empty());
}

TEST_F(ToolsTest, RunWithOnlyExitedTerminalsOpensANewOneInTheFilesRoot) {
  const auto old = open();
  ASSERT_TRUE(terminals_->write(old, "exit\n"));
  ASSERT_TRUE(log_->wait_event("terminal-exit", old));
  TempDir root;
  workspace_->set_files_view({root.str(), std::nullopt});

  auto outcome = start("terminal_run", {{"command", "pwd"}, {"wait_ms", 0}, {"id", -1}});
  auto card = answer(1, Decision::session);
  EXPECT_EQ(card["title"], "Run in a new terminal");
  auto reply = text(outcome.get());
  const auto created = named("terminal-opened").back().payload;
  EXPECT_NE(created["id"], old);
  EXPECT_EQ(created["cwd"], root.str());
  EXPECT_NE(reply.find("Sent to terminal " + created["id"].dump() + "."), std::string::npos);

  // The session answer lets the next ones pass without a card.
  EXPECT_EQ(text(call("terminal_interrupt")), "Sent Ctrl+C.");
  EXPECT_EQ(named("workspace-approval").size(), 1u);
}

TEST_F(ToolsTest, DeniedRunDoesNothing) {
  const auto id = open();
  auto outcome = start("terminal_run", {{"command", "touch never"}});
  answer(1, Decision::deny);
  EXPECT_EQ(outcome.get().error(), "The user declined this. Don't try it another way; ask them what to do.");
  EXPECT_TRUE(named("workspace-open").empty());
  EXPECT_EQ(log_->output(id).find("touch"), std::string::npos);
}

TEST_F(ToolsTest, FilesToolsShowAndReportTheExplorer) {
  EXPECT_EQ(text(call("files_current")), R"({"root":null,"selected":null})");
  EXPECT_EQ(text(call("files_open", {{"path", "src/a.rs"}})), "Showing it in the file explorer.");
  EXPECT_EQ(named("workspace-open").back().text, R"({"pane":"files","path":"src/a.rs"})");
  EXPECT_EQ(call("files_open", {{"path", 5}}).error(), "`path` must be a string.");

  workspace_->set_files_view({"/p", "/p/x.txt"});
  EXPECT_EQ(text(call("files_current")), R"({"root":"/p","selected":"/p/x.txt"})");
  EXPECT_EQ(text(call("files_open", {{"path", "./b//c/"}})), "Showing it in the file explorer.");
  EXPECT_EQ(named("workspace-open").back().text, R"({"pane":"files","path":"/p/b/c"})");
  EXPECT_TRUE(named("workspace-approval").empty());
}

// The browser tools themselves are tested on real tabs (browser_tools_test);
// here the store holds no browser, and nothing is asked or opened.
TEST_F(ToolsTest, BrowserToolsAndUnknownNames) {
  for (auto name : {"browser_navigate", "browser_read", "browser_screenshot", "browser_click", "browser_type",
                    "browser_press", "browser_scroll"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, {{"url", "https://example.com"}}).error(), "the browser is not set up");
  }
  EXPECT_EQ(call("").error(), "Unknown tool ``.");
  EXPECT_EQ(call("Terminal_List").error(), "Unknown tool `Terminal_List`.");
  EXPECT_TRUE(log_->events().empty());
}

}  // namespace
}  // namespace workspace
