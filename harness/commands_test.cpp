#include "harness/commands.hpp"

#include <gtest/gtest.h>

#include <set>

#include "harness/app_server.hpp"
#include "harness/test_support.hpp"

namespace harness {
namespace {

using namespace testing;

class Commands : public HarnessTest {
 protected:
  void SetUp() override { app_.manage(server_); }

  app::CommandResult call(std::string_view name, Json args = Json::object()) {
    return testing::call(runtime_, table_, name, app_, std::move(args));
  }
  static app::CommandResult ok(const std::string& json) { return platform::webview::JsonText::raw(json); }
  static app::CommandResult fails(const std::string& text) { return tl::unexpected(text); }
  static std::string text(const app::CommandResult& result) {
    return result ? "ok " + result->str() : "error " + result.error();
  }

  app::Commands table_ = harness_commands();
};

TEST_F(Commands, ArgumentsAndTheHarnessNotRunning) {
  struct Case {
    std::string name;
    Json args;
    std::string answer;
  } cases[] = {
      {"rpc", {{"method", "x"}}, "error invalid args `params` for command `rpc`: command rpc missing required key params"},
      {"rpc", {{"params", 1}}, "error invalid args `method` for command `rpc`: command rpc missing required key method"},
      {"rpc", {{"method", "x"}, {"params", nullptr}}, "error the Brivane harness is not running"},
      {"rpc_respond", {{"id", nullptr}, {"result", nullptr}}, "error the Brivane harness is not running"},
      {"rpc_respond_error", {{"id", 1}, {"code", 1.5}, {"message", "m"}},
       "error invalid args `code` for command `rpc_respond_error`: invalid type: floating point `1.5`, expected i64"},
      {"rpc_respond_error", {{"id", 1}, {"code", -32601}, {"message", "m"}}, "error the Brivane harness is not running"},
      {"set_brivane_path", Json::object(),
       "error invalid args `path` for command `set_brivane_path`: command set_brivane_path missing required key path"},
      {"server_status", Json::object(), R"(ok {"state":"starting"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    EXPECT_EQ(text(call(c.name, c.args)), c.answer);
  }
  // Only these answer inside the dispatcher; the rest run as tasks.
  std::set<std::string> sync = {"server_status", "thread_trace", "account_login_cancel"};
  for (const auto& row : table_) {
    EXPECT_EQ(std::holds_alternative<app::SyncBody>(row.body), sync.count(row.name) == 1) << row.name;
  }
}

TEST_F(Commands, RelaysRequestsAnswersAndServerRequestsBothWays) {
  fake_.scenario(Json{
      {"notifications",
       {{"initialized",
         {{{"request", {{"id", 40}, {"method", "item/commandExecution/requestApproval"}, {"params", {{"threadId", "t9"}, {"b", 1}}}}}},
          {{"request", {{"id", "s1"}, {"method", "currentTime/read"}}}}}}}}});
  EXPECT_EQ(text(call("restart_server")), "ok null");
  EXPECT_EQ(text(call("server_status")), R"(ok {"state":"ready","binary":")" FAKE_BRIVANE R"(","home":")" +
                                             fake_.brivane_home().string() + R"(","userAgent":"fake-brivane/0.0.1"})");

  EXPECT_TRUE(events_.wait_for_event(
      "rpc-request", R"({"id":40,"method":"item/commandExecution/requestApproval","params":{"b":1,"threadId":"t9"}})"));
  EXPECT_TRUE(events_.wait_for_event("rpc-request", R"({"id":"s1","method":"currentTime/read"})"));

  EXPECT_EQ(text(call("rpc_respond", {{"id", 40}, {"result", {{"decision", "accept"}}}})), "ok null");
  EXPECT_EQ(text(call("rpc_respond_error", {{"id", "s1"}, {"code", -32601}, {"message", "not here"}})), "ok null");
  // The fake tells back every answer it read, as a notification.
  EXPECT_TRUE(events_.wait_for_event(
      "rpc-notification", R"({"method":"fake/received","params":{"line":"{\"id\":40,\"result\":{\"decision\":\"accept\"}}"}})"));
  EXPECT_TRUE(events_.wait_for_event(
      "rpc-notification",
      R"({"method":"fake/received","params":{"line":"{\"error\":{\"code\":-32601,\"message\":\"not here\"},\"id\":\"s1\"}"}})"));

  EXPECT_EQ(text(call("rpc", {{"method", "fake/echo"}, {"params", {{"b", {1, 2}}, {"a", "é"}}}})), R"(ok {"a":"é","b":[1,2]})");
  EXPECT_EQ(text(call("rpc", {{"method", "no/such"}, {"params", nullptr}})), "error unknown method no/such");
}

TEST_F(Commands, SetBrivanePathStoresThePickAndRestarts) {
  auto picked = fake_.dir() / "picked" / "brivane";
  write_file(picked, read_file(FAKE_BRIVANE), 0755);
  EXPECT_EQ(text(call("set_brivane_path", {{"path", picked.string()}})), "ok null");
  EXPECT_EQ(read_file(fake_.dir() / "config" / "settings.json"),
            "{\n  \"brivanePath\": \"" + picked.string() + "\"\n}");
  EXPECT_EQ(server_->status(), ServerStatus::ready(picked.string(), fake_.brivane_home().string(), "fake-brivane/0.0.1"));

  // A pick that is no file is stored as given; the search goes on past it.
  EXPECT_EQ(text(call("set_brivane_path", {{"path", " nowhere "}})), "ok null");
  EXPECT_EQ(read_file(fake_.dir() / "config" / "settings.json"), "{\n  \"brivanePath\": \" nowhere \"\n}");
  EXPECT_EQ(server_->status(), ServerStatus::ready(FAKE_BRIVANE, fake_.brivane_home().string(), "fake-brivane/0.0.1"));
  EXPECT_EQ(fake_.starts().size(), 2u);
}

TEST_F(Commands, SetBrivanePathReportsAWriteFailureAndDoesNotRestart) {
  write_file(fake_.dir() / "config", "a file where the folder should be");
  auto answer = call("set_brivane_path", {{"path", "/x"}});
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().empty());
  EXPECT_TRUE(fake_.starts().empty());
  EXPECT_EQ(server_->status(), ServerStatus::starting());
}

}  // namespace
}  // namespace harness
