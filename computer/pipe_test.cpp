// The computer-use tool server as the harness runs it: a real process, fed
// JSON-RPC lines on its standard input, with no display in its environment.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "computer/tools.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/child_process.hpp"
#include "platform/runtime/test_support.hpp"

namespace {

using platform::json::Json;
using platform::runtime::ChildProcess;
using platform::runtime::ExitStatus;
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
using Lines = std::vector<std::string>;

const std::string no_session = "Computer use needs a graphical session (X11 or Wayland).";
const std::string unavailable_note = "computer use unavailable: " + no_session + "\n";
const std::string started_note = "computer-use: server started\n";
const std::string initialize_note = "computer-use: initialize received\n";
const std::string cannot_run = "Computer use can't run: " + no_session;

// The desktop application sets the session variable, even to nothing; the
// harness passes it through. No display variable reaches the server.
const Env inside = {{"BRIVANE_DESKTOP_SESSION", "1"}};

struct Served {
  Lines out;
  std::string err;
  ExitStatus status;
};

asio::awaitable<std::string> read_all(asio::posix::stream_descriptor pipe) {
  std::string text;
  char chunk[4096];
  for (;;) {
    auto [error, got] =
        co_await pipe.async_read_some(asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable));
    text.append(chunk, got);
    if (error) co_return text;
  }
}

// A server that has already stopped reading makes the write fail; that is
// part of what some cases check, so the failure is not an error here.
asio::awaitable<void> write_and_close(asio::posix::stream_descriptor pipe, std::string input) {
  [[maybe_unused]] auto written = co_await platform::runtime::write_all(pipe, input);
  pipe.close();
}

Lines split_lines(const std::string& text) {
  Lines lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Runs the server with exactly `env`, writes `input` and closes its standard
// input, then collects everything it writes until it exits. With
// `close_output` nobody ever reads its standard output.
Served serve(const Env& env, std::string input, bool close_output = false) {
  platform::runtime::ignore_sigpipe();
  Served served;
  platform::runtime::testing_support::run_under_deadline([&]() -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    platform::runtime::SpawnOptions options;
    options.program = COMPUTER_USE_SERVER;
    options.args.push_back("--computer-use-mcp");
    options.env = env;
    options.clear_env = true;
    options.in = options.out = options.err = platform::runtime::Stdio::pipe;
    auto child = ChildProcess::spawn(co_await asio::this_coro::executor, std::move(options));
    CO_ASSERT_TRUE(child);
    auto out = child->take_stdout();
    if (close_output) out->close();
    auto both = co_await (write_and_close(std::move(*child->take_stdin()), std::move(input)) &&
                          read_all(std::move(*out)) && read_all(std::move(*child->take_stderr())));
    served.out = split_lines(std::get<0>(both));
    served.err = std::get<1>(both);
    served.status = co_await child->wait();
  });
  return served;
}

std::string call(const std::string& id, const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + arguments + "}}\n";
}

std::string text_reply(const std::string& id, const std::string& text, bool is_error) {
  Json result = computer_use::text_result(text, is_error);
  return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":)" + platform::json::dump(result) + "}";
}

const std::string initialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
    R"("capabilities":{},"clientInfo":{"name":"probe","version":"1"}}})"
    "\n";
const std::string initialize_reply =
    R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05",)"
    R"("serverInfo":{"name":"brivane-computer","version":"0.1.0"}}})";

TEST(ComputerUsePipe, AnswersTheProtocolInsideAndOutside) {
  const std::string tools_listed =
      R"({"id":4,"jsonrpc":"2.0","result":{"tools":)" + platform::json::dump(computer_use::tools()) + "}}";
  struct Case {
    std::string name;
    Env env;
    std::string tools;
    std::string screenshot;
  } cases[] = {
      {"outside: the variable is not set", {}, R"({"id":4,"jsonrpc":"2.0","result":{"tools":[]}})",
       text_reply("5", "Computer use only works from Brivane Desktop.", true)},
      {"inside: the variable is empty", {{"BRIVANE_DESKTOP_SESSION", ""}}, tools_listed,
       text_reply("5", cannot_run, true)},
      {"inside: the variable is set", inside, tools_listed, text_reply("5", cannot_run, true)},
  };
  const std::string input = initialize + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" +
                            R"({"jsonrpc":"2.0","id":2,"method":"initialize"})" "\n" +
                            R"({"jsonrpc":"2.0","id":3,"method":"ping"})" "\n" +
                            R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{}})" "\n" +
                            R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"screenshot"}})" "\n" +
                            call("5", "screenshot", "{}") +
                            R"({"jsonrpc":"2.0","id":6,"method":"resources/list"})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto served = serve(c.env, input);
    EXPECT_EQ(served.out, (Lines{initialize_reply,
                                 R"({"id":2,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},)"
                                 R"("protocolVersion":"2025-06-18","serverInfo":{"name":"brivane-computer",)"
                                 R"("version":"0.1.0"}}})",
                                 R"({"id":3,"jsonrpc":"2.0","result":{}})", c.tools, c.screenshot,
                                 R"({"error":{"code":-32601,"message":"Method not found: resources/list"},)"
                                 R"("id":6,"jsonrpc":"2.0"})"}));
    // The back end is chosen even outside; the id-less call wrote nothing.
    EXPECT_EQ(served.err, unavailable_note + started_note + initialize_note + initialize_note);
    EXPECT_EQ(served.status.code, 0);
  }
}

TEST(ComputerUsePipe, ListsTheTenToolsInOrder) {
  auto served = serve(inside, R"({"id":1,"method":"tools/list"})" "\n");
  ASSERT_EQ(served.out.size(), 1u);
  Json reply = Json::parse(served.out[0]);
  Lines names;
  for (const auto& tool : reply["result"]["tools"]) names.push_back(tool["name"]);
  EXPECT_EQ(names, (Lines{"snapshot", "screenshot", "click", "move_mouse", "drag", "scroll", "type_text",
                          "press_keys", "batch", "wait"}));
}

TEST(ComputerUsePipe, EveryToolFailsWithoutADisplay) {
  const std::string no_refs =
      "`snapshot` and refs aren't available on this system. Use `screenshot` and coordinates.";
  const std::string stale = "@s1:e2 is from an older snapshot. Use the refs in the latest one, or take a new snapshot.";
  // The count is checked before the steps are.
  std::string twenty_one_steps = "[{}";
  for (int i = 1; i < 21; ++i) twenty_one_steps += ",{}";
  twenty_one_steps += "]";
  struct Case {
    std::string tool;
    std::string arguments;
    std::string text;
  } cases[] = {
      {"snapshot", "{}", no_refs},
      {"snapshot", R"({"app":"Text Editor","all":true})", no_refs},
      {"snapshot", R"({"root":"@s1:e2"})", stale},
      {"screenshot", "{}", cannot_run},
      {"wait", R"({"ms":0})", cannot_run},
      {"click", R"({"x":1,"y":1})", cannot_run},
      {"click", R"({"ref":"@s1:e2"})", cannot_run},
      {"move_mouse", R"({"x":1,"y":1})", cannot_run},
      {"drag", R"({"x":1,"y":1,"to_x":2,"to_y":2})", cannot_run},
      {"scroll", R"({"amount":5})", cannot_run},
      {"type_text", R"({"text":"hello"})", cannot_run},
      {"press_keys", R"({"keys":"ctrl+s"})", cannot_run},
      {"no_such_tool", "null", cannot_run},
      {"batch", "{}", "`steps` must be a list."},
      {"batch", R"({"steps":"click"})", "`steps` must be a list."},
      {"batch", R"({"steps":[]})", "Give 1 to 20 steps."},
      {"batch", R"({"steps":)" + twenty_one_steps + "}", "Give 1 to 20 steps."},
      {"batch",
       R"({"steps":[{"tool":"press_keys","keys":"a"},{"tool":"press_keys","keys":"b"},{"tool":"move_mouse"}]})",
       "Step 3: `tool` must be one of click, type_text, press_keys, scroll."},
      {"batch",
       R"({"steps":[{"tool":"press_keys","keys":"a"},{"tool":"type_text","text":"b"},{"tool":"click","x":5,"y":5}]})",
       "Step 3: batch steps take refs, not coordinates."},
      {"batch", R"({"steps":[{"tool":"click"}]})", "Step 1: `click` needs a ref."},
      {"batch", R"({"steps":[{"tool":"press_keys","keys":"a"},{"tool":"scroll","ref":"@s1:e2"}]})",
       "Step 2: " + stale},
      {"batch", R"({"steps":[{"tool":"type_text","text":"a"},{"tool":"press_keys","keys":"enter"}]})",
       "Step 1 failed and the steps after it were not run: " + cannot_run},
  };
  std::string input;
  Lines expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto id = std::to_string(i + 1);
    input += call(id, cases[i].tool, cases[i].arguments);
    expected.push_back(text_reply(id, cases[i].text, true));
  }
  auto served = serve(inside, input);
  ASSERT_EQ(served.out.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(cases[i].tool + " " + cases[i].arguments);
    EXPECT_EQ(served.out[i], expected[i]);
  }
}

TEST(ComputerUsePipe, AWaitHoldsBackTheRequestsAfterIt) {
  auto served = serve(inside, call("\"w\"", "wait", R"({"ms":300})") + R"({"id":"p","method":"ping"})" "\n");
  EXPECT_EQ(served.out, (Lines{text_reply("\"w\"", cannot_run, true), R"({"id":"p","jsonrpc":"2.0","result":{}})"}));
}

TEST(ComputerUsePipe, EndsQuietly) {
  struct Case {
    std::string name;
    std::string input;
    bool close_output;
    Lines out;
  } cases[] = {
      {"invalid UTF-8 ends the loop",
       R"({"id":1,"method":"ping"})" "\n" "{\"id\":2,\"method\":\"p\xc3\"}\n" R"({"id":3,"method":"ping"})" "\n", false,
       {R"({"id":1,"jsonrpc":"2.0","result":{}})"}},
      {"a last line without a line feed is answered", "\r\n" R"({"id":1,"method":"ping"})", false,
       {R"({"id":1,"jsonrpc":"2.0","result":{}})"}},
      // Without SIGPIPE ignored the first reply would kill the process.
      {"nobody reads the replies", initialize + R"({"id":2,"method":"ping"})" "\n", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto served = serve(inside, c.input, c.close_output);
    EXPECT_EQ(served.out, c.out);
    EXPECT_EQ(served.status.signal, std::nullopt);
    EXPECT_EQ(served.status.code, 0);
  }
}

}  // namespace
