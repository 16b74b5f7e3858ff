#include "harness/app_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "harness/test_support.hpp"
#include "platform/runtime/line_reader.hpp"
#include "platform/runtime/timeout.hpp"

namespace harness {
namespace {

using namespace testing;
namespace runtime = platform::runtime;

// An AppServer whose "harness" is `cat`: every line the server writes comes
// back on cat's output, where the test reads it; the test plays the harness by
// feeding `handle_line` itself.
class Wire : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = AppServer::create(platform::webview::AppHandle::detached(events_.sink()), runtime_.executor());
    runtime::SpawnOptions options;
    options.program = "/bin/cat";
    options.in = options.out = runtime::Stdio::pipe;
    auto child = runtime::ChildProcess::spawn(runtime_.executor(), std::move(options));
    ASSERT_TRUE(child) << child.error();
    auto in = child->take_stdin();
    written_.emplace(std::move(*child->take_stdout()), runtime::Utf8::strict);
    run(runtime_, server_->connect(std::move(*in), std::move(*child)));
  }
  void TearDown() override { server_->kill_now(); }

  // The next line the server wrote.
  std::string written() {
    auto line = run(runtime_, written_->next());
    if (!line || !*line) return "<nothing>";
    return **line;
  }
  // Starts a request and gives its id as the server wrote it.
  std::pair<std::future<AppServer::Reply>, std::uint64_t> request(std::string method = "m") {
    auto future = start(runtime_, server_->request(std::move(method), Json::object()));
    auto line = platform::json::parse(written());
    return {std::move(future), (*line)["id"].get<std::uint64_t>()};
  }
  bool answered(std::future<AppServer::Reply>& reply) { return reply.wait_for(0s) == std::future_status::ready; }

  runtime::Runtime runtime_{2, 1};
  EventLog events_;
  std::shared_ptr<AppServer> server_;
  std::optional<runtime::LineReader> written_;
};

TEST_F(Wire, AnswersCompleteOnlyTheirOwnRequest) {
  struct Case {
    std::string answer;  // {id} stands for the request's id
    std::optional<AppServer::Reply> reply;  // nullopt: ignored, the request keeps waiting
  } cases[] = {
      {R"({"id":{id},"result":{"ok":true}})", Json{{"ok", true}}},
      {R"({"id":{id}})", Json{}},
      {R"({"id":{id},"error":{"code":-32600,"message":"bad"}})", tl::unexpected(std::string{"bad"})},
      {R"({"id":{id},"error":{"code":1}})", tl::unexpected(std::string{R"({"code":1})"})},
      {R"({"id":{id},"result":1,"error":null})", tl::unexpected(std::string{"null"})},
      {R"({"method":5,"id":{id},"result":1})", Json(1)},
      {R"({"id":"{id}","result":1})", std::nullopt},
      {R"({"id":-{id},"result":1})", std::nullopt},
      {R"({"id":{id}.0,"result":1})", std::nullopt},
      {R"({"id":{id}5,"result":1})", std::nullopt},
      {R"(not json {id})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto [reply, id] = request();
    std::string line = c.answer;
    if (auto at = line.find("{id}"); at != std::string::npos) line.replace(at, 4, std::to_string(id));
    server_->handle_line(line);
    if (!c.reply) {
      // The request still waits: a proper answer completes it afterwards.
      server_->handle_line(R"({"id":)" + std::to_string(id) + R"(,"result":"late"})");
      EXPECT_EQ(get(reply), AppServer::Reply{Json("late")});
      continue;
    }
    EXPECT_EQ(get(reply), *c.reply);
    EXPECT_EQ(server_->pending_count(), 0u);
  }
}

TEST_F(Wire, IdsCountUpAndTheWrittenShapesHaveSortedKeys) {
  auto first = start(runtime_, server_->request("thread/start", Json{{"z", 1}, {"a", {{"y", "é\"\n"}, {"b", nullptr}}}}));
  EXPECT_EQ(written(), R"({"id":1,"method":"thread/start","params":{"a":{"b":null,"y":"é\"\n"},"z":1}})");
  auto second = start(runtime_, server_->request("m", nullptr));
  EXPECT_EQ(written(), R"({"id":2,"method":"m","params":null})");

  EXPECT_TRUE(run(runtime_, server_->respond("abc", Json{{"b", 2}, {"a", 1}})));
  EXPECT_EQ(written(), R"({"id":"abc","result":{"a":1,"b":2}})");
  EXPECT_TRUE(run(runtime_, server_->respond_error(7, -32601, "no")));
  EXPECT_EQ(written(), R"({"error":{"code":-32601,"message":"no"},"id":7})");
  server_->fail_pending("done");
  EXPECT_EQ(get(first), AppServer::Reply{tl::unexpected(std::string{"done"})});
  EXPECT_EQ(get(second), AppServer::Reply{tl::unexpected(std::string{"done"})});
}

TEST_F(Wire, FailPendingFailsEveryWaiterWithTheSameText) {
  auto a = request().first;
  auto b = request().first;
  auto c = request().first;
  EXPECT_EQ(server_->pending_count(), 3u);
  server_->fail_pending("app-server exited");
  for (auto* reply : {&a, &b, &c}) EXPECT_EQ(get(*reply), AppServer::Reply{tl::unexpected(std::string{"app-server exited"})});
  EXPECT_EQ(server_->pending_count(), 0u);
}

TEST_F(Wire, AbandonedRequestTakesItsEntryAlongAndALateAnswerIsDropped) {
  for (int i = 0; i < 3; ++i) {
    auto limited = runtime::with_timeout(server_->request("slow", nullptr), 1ms);
    auto outcome = run(runtime_, std::move(limited));
    EXPECT_FALSE(outcome.has_value());
    EXPECT_EQ(server_->pending_count(), 0u);
  }
  server_->handle_line(R"({"id":1,"result":true})");
  EXPECT_EQ(server_->pending_count(), 0u);
  // The next request still gets its own answer; the lines of the abandoned
  // ones come back from `cat` first.
  auto reply = start(runtime_, server_->request("after", nullptr));
  Json line;
  do {
    auto parsed = platform::json::parse(written());
    ASSERT_TRUE(parsed);
    line = *parsed;
  } while (line["method"] != "after");
  server_->handle_line(R"({"id":)" + std::to_string(line["id"].get<std::uint64_t>()) + R"(,"result":"mine"})");
  EXPECT_EQ(get(reply), AppServer::Reply{Json("mine")});
}

TEST_F(Wire, ALineNestedFarTooDeepIsDroppedLikeAnyUnreadableLine) {
  const std::string deep = std::string(500'000, '[') + std::string(500'000, ']');
  for (const auto& line : {R"({"method":"turn/started","params":)" + deep + "}",
                           R"({"id":3,"method":"ask","params":)" + deep + "}",
                           R"({"id":1,"error":)" + deep + "}"}) {
    events_.clear();
    server_->handle_line(line);
    EXPECT_TRUE(events_.events().empty());
  }
  // The connection goes on as before.
  server_->handle_line(R"({"method":"turn/started","params":[[1]]})");
  ASSERT_EQ(events_.events().size(), 1u);
  EXPECT_EQ(events_.events()[0].payload, R"({"method":"turn/started","params":[[1]]})");
}

TEST(AppServerTest, RequestWithoutConnectionFailsAndLeavesNothingPending) {
  runtime::Runtime runtime{1, 1};
  auto server = AppServer::create(platform::webview::AppHandle::detached({}), runtime.executor());
  EXPECT_EQ(run(runtime, server->request("m", nullptr)), AppServer::Reply{tl::unexpected(std::string{not_running})});
  EXPECT_EQ(server->pending_count(), 0u);
  auto written = run(runtime, server->respond(1, 2));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), not_running);
}

// Notifications and server requests: what reaches the bus, the page and the harness.
TEST_F(Wire, NotificationsServerRequestsAndHiddenThreads) {
  auto bus = server_->subscribe();
  struct Case {
    std::string line;
    std::vector<Event> events;  // what the page sees
    bool published;             // on the bus
    std::string refusal;        // what the harness gets back, if anything
  } cases[] = {
      {R"({"method":"turn/started","params":{"b":1,"a":2}})",
       {{"rpc-notification", R"({"method":"turn/started","params":{"a":2,"b":1}})"}}, true, ""},
      {R"({"method":"x"})", {{"rpc-notification", R"({"method":"x","params":null})"}}, true, ""},
      {R"({"method":"x","id":null})", {{"rpc-request", R"({"id":null,"method":"x"})"}}, false, ""},
      {R"({"z":0,"method":"ask","id":3,"params":{"threadId":"t0"}})",
       {{"rpc-request", R"({"id":3,"method":"ask","params":{"threadId":"t0"},"z":0})"}}, false, ""},
      // Only an ephemeral thread without a parent is hidden.
      {R"({"method":"thread/started","params":{"thread":{"id":"p","ephemeral":true,"parentThreadId":"t0"}}})",
       {{"rpc-notification", R"({"method":"thread/started","params":{"thread":{"ephemeral":true,"id":"p","parentThreadId":"t0"}}})"}},
       true, ""},
      {R"({"method":"thread/started","params":{"thread":{"id":"q","ephemeral":"true"}}})",
       {{"rpc-notification", R"({"method":"thread/started","params":{"thread":{"ephemeral":"true","id":"q"}}})"}}, true, ""},
      {R"({"method":"thread/started","params":{"thread":{"id":"r","ephemeral":false}}})",
       {{"rpc-notification", R"({"method":"thread/started","params":{"thread":{"ephemeral":false,"id":"r"}}})"}}, true, ""},
      {R"({"method":"thread/started","params":{"thread":{"id":"t1","ephemeral":true}}})", {}, true, ""},
      {R"({"method":"thread/started","params":{"thread":{"id":"t2","ephemeral":true,"parentThreadId":null}}})", {}, true, ""},
      {R"({"method":"item/started","params":{"threadId":"t1"}})", {}, true, ""},
      {R"({"method":"thread/x","params":{"thread":{"id":"t2"}}})", {}, true, ""},
      {R"({"method":"turn/x","params":{"threadId":"p","thread":{"id":"t1"}}})",
       {{"rpc-notification", R"({"method":"turn/x","params":{"thread":{"id":"t1"},"threadId":"p"}})"}}, true, ""},
      {R"({"method":"item/started","params":{"threadId":"q"}})",
       {{"rpc-notification", R"({"method":"item/started","params":{"threadId":"q"}})"}}, true, ""},
      // Parameters already in our form travel as their text; the others are rewritten.
      {R"({"method":"turn/x","params":{"thread":{"id":"t1"},"threadId":"p"}})",
       {{"rpc-notification", R"({"method":"turn/x","params":{"thread":{"id":"t1"},"threadId":"p"}})"}}, true, ""},
      {R"({"method":"item/x","params":{"thread":{"id":"t1"},"threadId":5}})", {}, true, ""},
      {R"({"method":"item/x","params":{"threadId":"t\u0031"}})", {}, true, ""},
      {R"( {"params":{"a": [1, 2.50, "\u00e9\/"]},"method":"turn/y"} )",
       {{"rpc-notification", R"({"method":"turn/y","params":{"a":[1,2.5,"é/"]}})"}}, true, ""},
      {R"({"id":40,"method":"item/commandExecution/requestApproval","params":{"threadId":"t1"}})", {}, false,
       R"({"error":{"code":-32601,"message":"A background thread cannot use item/commandExecution/requestApproval"},"id":40})"},
      {R"({"id":"s","method":"tool/ask","params":{"thread":{"id":"t2"}}})", {}, false,
       R"({"error":{"code":-32601,"message":"A background thread cannot use tool/ask"},"id":"s"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    events_.clear();
    server_->handle_line(c.line);
    auto seen = events_.events();
    ASSERT_EQ(seen.size(), c.events.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].name, c.events[i].name);
      EXPECT_EQ(seen[i].payload, c.events[i].payload);
    }
    auto got = bus.try_recv();
    EXPECT_EQ(got.has_value(), c.published);
    if (got && got->has_value()) {
      auto expected = *platform::json::parse(c.line);
      EXPECT_EQ((*got)->method, expected["method"].get<std::string>());
      EXPECT_EQ((*got)->params, expected.value("params", Json{}));
    }
    if (!c.refusal.empty()) {
      EXPECT_EQ(written(), c.refusal);
    }
  }
  // The title generator hides its own thread before the harness says anything.
  server_->hide_thread("own");
  EXPECT_TRUE(server_->is_hidden(Json{{"threadId", "own"}}));
  EXPECT_FALSE(server_->is_hidden(Json{{"threadId", 5}, {"thread", {{"id", "x"}}}}));
  EXPECT_TRUE(server_->is_hidden(Json{{"threadId", 5}, {"thread", {{"id", "own"}}}}));
}

// A burst hands its notifications over together, yet every order is the one
// of lines handled one by one: a server request or an answer in the middle
// comes after the events written before it.
TEST_F(Wire, ABurstKeepsTheOrderOfItsLines) {
  auto bus = server_->subscribe();
  auto [reply, id] = request();
  // How many events the page had when the request's caller woke, plus one.
  std::atomic<std::size_t> answered_after{0};
  std::thread watcher([&, &reply = reply] {
    if (reply.wait_for(deadline) == std::future_status::ready) answered_after = events_.events().size() + 1;
  });
  {
    AppServer::Burst burst{*server_};
    server_->handle_line(R"({"method":"n","params":{"i":1}})", burst);
    server_->handle_line(R"({"id":7,"method":"ask","params":{}})", burst);
    server_->handle_line(R"({"method":"n","params":{"i":2}})", burst);
    server_->handle_line(R"({"id":)" + std::to_string(id) + R"(,"result":{}})", burst);
    server_->handle_line(R"({"method":"n","params":{"i":3}})", burst);
  }
  auto seen = events_.events();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].payload, R"({"method":"n","params":{"i":1}})");
  EXPECT_EQ(seen[1].name, "rpc-request");
  EXPECT_EQ(seen[2].payload, R"({"method":"n","params":{"i":2}})");
  EXPECT_EQ(seen[3].payload, R"({"method":"n","params":{"i":3}})");
  for (int i = 1; i <= 3; ++i) {
    auto got = bus.try_recv();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->params, Json({{"i", i}}));
  }
  EXPECT_FALSE(bus.try_recv());
  // The answer completed after the events before it had gone to the page.
  watcher.join();
  EXPECT_GE(answered_after.load(), 4u);
}

// Notifications reuse the storage of those that fell out of the bus; what a
// listener still holds is left alone.
TEST_F(Wire, RecycledNotificationsCarryTheirOwnParameters) {
  auto live = server_->subscribe();
  auto late = server_->subscribe();
  std::vector<Notification> held;
  AppServer::Burst burst{*server_};
  int next = 0;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 700; ++i, ++next) {
      server_->handle_line(R"({"method":"n","params":{"i":)" + std::to_string(next) + R"(,"pad":")" +
                               std::string(static_cast<std::size_t>(next % 90), 'x') + R"("}})",
                           burst);
    }
    burst.flush();
    for (int i = next - 700; i < next; ++i) {
      auto got = live.try_recv();
      ASSERT_TRUE(got && *got) << i;
      EXPECT_EQ((*got)->params, Json({{"i", i}, {"pad", std::string(static_cast<std::size_t>(i % 90), 'x')}}));
      if (i % 100 == 0) held.push_back(**got);
    }
  }
  for (std::size_t k = 0; k < held.size(); ++k) {
    const int i = static_cast<int>(k) * 100;
    EXPECT_EQ(held[k].params, Json({{"i", i}, {"pad", std::string(static_cast<std::size_t>(i % 90), 'x')}}));
  }
  auto first = late.try_recv();
  ASSERT_TRUE(first && !*first);
  EXPECT_EQ(std::get<runtime::Lagged>(first->error()).missed, 2800u - 1024u);
  auto events = events_.events();
  ASSERT_EQ(events.size(), 2800u);
  EXPECT_EQ(events[2799].payload, R"({"method":"n","params":{"i":2799,"pad":")" + std::string(2799 % 90, 'x') + R"("}})");
}

TEST_F(Wire, BusKeepsTheLast1024ForASlowSubscriber) {
  auto bus = server_->subscribe();
  for (int i = 0; i < 1030; ++i) server_->handle_line(R"({"method":"n","params":)" + std::to_string(i) + "}");
  auto first = bus.try_recv();
  ASSERT_TRUE(first && !*first);
  ASSERT_TRUE(std::holds_alternative<runtime::Lagged>(first->error()));
  EXPECT_EQ(std::get<runtime::Lagged>(first->error()).missed, 6u);
  auto next = bus.try_recv();
  ASSERT_TRUE(next && *next);
  EXPECT_EQ((*next)->params, Json(6));
}

TEST(AppServerTest, StatusIsStoredAndEmittedAndHomeOnlyWhileReady) {
  EventLog events;
  runtime::Runtime runtime{1, 1};
  auto server = AppServer::create(platform::webview::AppHandle::detached(events.sink()), runtime.executor());
  EXPECT_EQ(server->status(), ServerStatus::starting());
  struct Case {
    ServerStatus status;
    std::string payload;
    std::optional<std::string> home;
  } cases[] = {
      {ServerStatus::ready("/bin/b", "/h", "ua"), R"({"state":"ready","binary":"/bin/b","home":"/h","userAgent":"ua"})", "/h"},
      {ServerStatus::ready("b", "", ""), R"({"state":"ready","binary":"b","home":"","userAgent":""})", std::nullopt},
      {ServerStatus::ready("b", "rel", ""), R"({"state":"ready","binary":"b","home":"rel","userAgent":""})", std::nullopt},
      {ServerStatus::stopped("gone"), R"({"state":"stopped","message":"gone"})", std::nullopt},
      {ServerStatus::missing_binary(), R"({"state":"missingBinary"})", std::nullopt},
      {ServerStatus::starting(), R"({"state":"starting"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    events.clear();
    server->set_status(c.status);
    EXPECT_EQ(server->status(), c.status);
    EXPECT_EQ(server->home(), c.home);
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0].name, "server-status");
    EXPECT_EQ(events.events()[0].payload, c.payload);
  }
}

}  // namespace
}  // namespace harness
