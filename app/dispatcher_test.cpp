#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>

namespace app {
namespace {

using platform::webview::AppHandle;

// A small table shaped like the real one: a sync and an async command with the
// argument kinds whose decoding the page relies on.
Commands test_table() {
  return {
      {"terminal_create",
       SyncBody{[](const Args& args, const Context&) -> CommandResult {
         auto cwd = args.get<std::optional<std::string>>("cwd");
         if (!cwd) return tl::unexpected(cwd.error());
         auto rows = args.get<std::uint16_t>("rows");
         if (!rows) return tl::unexpected(rows.error());
         auto cols = args.get<std::uint16_t>("cols");
         if (!cols) return tl::unexpected(cols.error());
         return Json{{"cwd", cwd->value_or("~")}, {"rows", *rows}, {"cols", *cols}};
       }}},
      {"terminal_write",
       SyncBody{[](const Args& args, const Context&) -> CommandResult {
         auto id = args.get<std::uint32_t>("id");
         if (!id) return tl::unexpected(id.error());
         auto data = args.get<std::string>("data");
         if (!data) return tl::unexpected(data.error());
         return nullptr;
       }}},
      {"rpc",
       AsyncBody{[](Args args, Context context) -> asio::awaitable<CommandResult> {
         auto method = args.get<std::string>("method");
         if (!method) co_return tl::unexpected(method.error());
         auto params = args.get<Json>("params");
         if (!params) co_return tl::unexpected(params.error());
         co_return Json{{"method", *method}, {"params", *params}, {"label", context.label}};
       }}},
      {"explodes", SyncBody{[](const Args&, const Context&) -> CommandResult { throw std::runtime_error("boom"); }}},
  };
}

struct Outcome {
  bool recognised = false;
  int answers = 0;
  std::optional<CommandResult> result;
};

class DispatcherTest : public testing::Test {
 protected:
  // Waits for the answer of async commands; sync ones have answered already.
  Outcome call(std::string label, std::string name, Json args) {
    auto answered = std::make_shared<std::promise<CommandResult>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    Outcome outcome;
    outcome.recognised = dispatcher_.dispatch(app_, std::move(label), name, std::move(args),
                                              [answered, count](CommandResult result) {
                                                if (count->fetch_add(1) == 0) answered->set_value(std::move(result));
                                              });
    if (outcome.recognised) outcome.result = answered->get_future().get();
    outcome.answers = count->load();
    return outcome;
  }

  platform::runtime::Runtime runtime_{2, 1};
  AppHandle app_ = AppHandle::detached([](auto, auto, const auto&) {});
  Dispatcher dispatcher_{test_table(), runtime_};
};

TEST_F(DispatcherTest, AnswersEveryCallOnceWithTheExactText) {
  struct Case {
    const char* what;
    std::string label;
    std::string name;
    Json args;
    bool recognised;
    tl::expected<std::string, std::string> answer;  // the JSON text, or the error text
  };
  const Case cases[] = {
      {"browser tab, known name", "browser-7", "rpc", Json::object(), true,
       tl::unexpected(std::string{"Pages can't call the app."})},
      {"browser tab, unknown name", "browser-7", "nothing_here", Json::object(), true,
       tl::unexpected(std::string{"Pages can't call the app."})},
      {"a label only starting like a tab", "browser", "terminal_write", Json{{"id", 1}, {"data", "x"}}, true, "null"},
      {"different case", "main", "Rpc", Json::object(), false, ""},
      {"trailing blank", "main", "rpc ", Json::object(), false, ""},
      {"optional missing", "main", "terminal_create", Json{{"rows", 24}, {"cols", 80}}, true,
       R"({"cols":80,"cwd":"~","rows":24})"},
      {"optional null", "pet", "terminal_create", Json{{"cwd", nullptr}, {"rows", 24}, {"cols", 80}}, true,
       R"({"cols":80,"cwd":"~","rows":24})"},
      {"u16 out of range", "main", "terminal_create", Json{{"rows", 70000}, {"cols", 80}}, true,
       tl::unexpected(std::string{"invalid args `rows` for command `terminal_create`: "
                                  "invalid value: integer `70000`, expected u16"})},
      {"first failure in table order", "main", "terminal_create", Json{{"cwd", 5}, {"rows", -1}}, true,
       tl::unexpected(std::string{"invalid args `cwd` for command `terminal_create`: "
                                  "invalid type: integer `5`, expected a string"})},
      {"null for a required text", "main", "terminal_write", Json{{"id", 1}, {"data", nullptr}}, true,
       tl::unexpected(std::string{"invalid args `data` for command `terminal_write`: "
                                  "invalid type: null, expected a string"})},
      {"missing key", "main", "rpc", Json{{"method", "thread/list"}}, true,
       tl::unexpected(std::string{"invalid args `params` for command `rpc`: command rpc missing required key params"})},
      {"null for JSON is a value", "main", "rpc", Json{{"method", "m"}, {"params", nullptr}}, true,
       R"({"label":"main","method":"m","params":null})"},
      {"unused keys ignored", "pet", "rpc", Json{{"method", "m"}, {"params", 1}, {"extra", true}}, true,
       R"({"label":"pet","method":"m","params":1})"},
      {"a body that throws", "main", "explodes", Json::object(), true, tl::unexpected(std::string{"boom"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto outcome = call(c.label, c.name, c.args);
    EXPECT_EQ(outcome.recognised, c.recognised);
    if (!c.recognised) {
      EXPECT_EQ(outcome.answers, 0);
      continue;
    }
    EXPECT_EQ(outcome.answers, 1);
    ASSERT_TRUE(outcome.result);
    if (c.answer) {
      ASSERT_TRUE(*outcome.result) << outcome.result->error();
      EXPECT_EQ((*outcome.result)->str(), *c.answer);
    } else {
      ASSERT_FALSE(*outcome.result);
      EXPECT_EQ(outcome.result->error(), c.answer.error());
    }
  }
}

TEST_F(DispatcherTest, SyncCommandsAnswerBeforeDispatchReturns) {
  int answers = 0;
  EXPECT_TRUE(dispatcher_.dispatch(app_, "main", "terminal_write", Json{{"id", 1}, {"data", ""}},
                                   [&](CommandResult) { ++answers; }));
  EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace app
