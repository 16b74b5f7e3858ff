// The bridge's connections on loopback with a scripted dispatcher and guard:
// refused requests end with nothing written, guard and tool replies are one
// sorted line, and idle, flooding and descriptor-starved clients do not stop
// the bridge from serving.
#include "workspace/bridge/bridge.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/runtime/runtime.hpp"

namespace workspace::bridge {
namespace {

using platform::json::Json;
using namespace std::chrono_literals;

const std::string token = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A blocking loopback client.
class Client {
 public:
  explicit Client(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      auto put = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (put <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }
  void half_close() { ::shutdown(fd_, SHUT_WR); }
  // Everything until the bridge closes; nullopt when it takes longer than `patience`.
  std::optional<std::string> reply(std::chrono::milliseconds patience = 20s) {
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
      char chunk[4096];
      auto got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return all;
      all.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string line(const Json& request) { return platform::json::dump(request) + "\n"; }

// A valid guard request 262,145 bytes long without a line feed: its last byte
// lies beyond what the bridge reads, so what it reads does not parse.
std::string over_the_cap() {
  std::string request = "{\"token\":\"" + token + "\",\"guard\":\"point\",\"pad\":\"";
  request += std::string(262145 - request.size() - 2, 'a');
  request += "\"}";
  return request;
}

class BridgeTest : public ::testing::Test {
 protected:
  void start(Limits limits = {}) {
    auto service = std::make_shared<Service>();
    service->token = token;
    service->enabled = [this] { return enabled_.load(); };
    service->call = [this](std::string tool, Json args) -> asio::awaitable<ToolOutcome> {
      calls_.fetch_add(1);
      if (tool == "echo") co_return Json{{"tool", tool}, {"args", args}, {"b", 1}, {"a", "x"}};
      co_return tl::unexpected("Unknown tool `" + tool + "`.");
    };
    service->guard = [](std::string kind) -> asio::awaitable<bool> { co_return kind != "point"; };
    service->connection_executor = [this] { return runtime_.executor(); };
    service->limits = limits;
    asio::ip::tcp::acceptor listener{runtime_.executor(), {asio::ip::address_v4::loopback(), 0}};
    port_ = listener.local_endpoint().port();
    asio::co_spawn(listener.get_executor(), accept_loop(service, std::move(listener)), asio::detached);
  }

  std::optional<std::string> exchange(std::string_view bytes, bool half_close = false) {
    Client client{port_};
    client.send(bytes);
    if (half_close) client.half_close();
    return client.reply();
  }

  platform::runtime::Runtime runtime_{2, 1};
  std::atomic<bool> enabled_{true};
  std::atomic<int> calls_{0};
  unsigned short port_ = 0;
};

TEST_F(BridgeTest, RefusedRequestsEndWithNothingWritten) {
  start();
  struct Case {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"wrong token", line({{"token", "nope"}, {"tool", "echo"}})},
      {"upper-cased token", line({{"token", "0F8FAD5B-D9CB-469F-A165-70867728950E"}, {"tool", "echo"}})},
      {"longer token", line({{"token", token + "0"}, {"guard", "point"}})},
      {"numeric token", line({{"token", 5}, {"guard", "point"}})},
      {"missing token", line({{"guard", "point"}})},
      {"array", line(Json::array({Json{{"token", token}, {"guard", "point"}}}))},
      {"bare string", line(Json(token))},
      {"invalid UTF-8", "{\"token\":\"" + token + "\",\"tool\":\"\xff\"}\n"},
      {"not JSON", "token " + token + "\n"},
      {"262145 bytes without a line feed", over_the_cap()},
      {"nothing at all", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchange(c.bytes, true), "");
  }
  EXPECT_EQ(calls_.load(), 0);
}

TEST_F(BridgeTest, AnswersGuardsWhetherToolsAreOnOrOff) {
  start();
  enabled_ = false;
  EXPECT_EQ(exchange(line({{"token", token}, {"guard", "point"}})), "{\"onBrivane\":false}\n");
  EXPECT_EQ(exchange(line({{"token", token}, {"guard", "focus"}})), "{\"onBrivane\":true}\n");
  EXPECT_EQ(exchange(line({{"token", token}, {"guard", "window"}})), "{\"onBrivane\":true}\n");
  EXPECT_EQ(exchange(line({{"token", token}, {"tool", "echo"}, {"args", Json::object()}})),
            "{\"content\":[{\"text\":\"Workspace tools are turned off in Settings.\",\"type\":\"text\"}],\"isError\":true}\n");
  EXPECT_EQ(calls_.load(), 0);
}

TEST_F(BridgeTest, DispatchesToolsAndWrapsFailures) {
  start();
  EXPECT_EQ(exchange(line({{"token", token}, {"tool", "echo"}, {"args", {{"z", 1}, {"a", 2}}}})),
            "{\"a\":\"x\",\"args\":{\"a\":2,\"z\":1},\"b\":1,\"tool\":\"echo\"}\n");
  EXPECT_EQ(exchange(line({{"token", token}, {"tool", "Terminal_List"}})),
            "{\"content\":[{\"text\":\"Unknown tool `Terminal_List`.\",\"type\":\"text\"}],\"isError\":true}\n");
  // A guard that is not a string makes it a tool request without a name.
  EXPECT_EQ(exchange(line({{"token", token}, {"guard", 5}})),
            "{\"content\":[{\"text\":\"Unknown tool ``.\",\"type\":\"text\"}],\"isError\":true}\n");
  // Only the first of two lines is served.
  EXPECT_EQ(exchange(line({{"token", token}, {"tool", "echo"}}) + line({{"token", token}, {"tool", "echo"}})),
            "{\"a\":\"x\",\"args\":null,\"b\":1,\"tool\":\"echo\"}\n");
  // A line without a line feed, then a half-close.
  EXPECT_EQ(exchange(platform::json::dump(Json{{"token", token}, {"tool", "echo"}}), true),
            "{\"a\":\"x\",\"args\":null,\"b\":1,\"tool\":\"echo\"}\n");
  // A request nested deeper than JSON read from outside may nest is refused
  // like a line that does not parse, and nothing is called.
  std::string deep = "{\"token\":\"" + token + "\",\"tool\":\"deep\",\"args\":" + std::string(100000, '[') +
                     std::string(100000, ']') + "}\n";
  EXPECT_EQ(exchange(deep), "");
  EXPECT_EQ(calls_.load(), 5);
}

TEST_F(BridgeTest, AnIdleConnectionIsClosedAfterTheReadLimit) {
  Limits limits;
  limits.read_limit = 300ms;
  start(limits);
  Client idle{port_};
  idle.send("{\"token\":");  // never finished
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(idle.reply(), "");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 5s);
  // The limit covers the read only.
  EXPECT_EQ(exchange(line({{"token", token}, {"guard", "focus"}})), "{\"onBrivane\":true}\n");
}

TEST_F(BridgeTest, AFloodOfIdleConnectionsDoesNotStarveAClient) {
  Limits limits;
  limits.max_waiting = 8;
  start(limits);
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<Client>(port_));
  // Each new connection beyond the cap closes the oldest waiting one.
  Client ninth{port_};
  EXPECT_EQ(idle[0]->reply(), "");
  // A prompt client is served while the rest still wait.
  EXPECT_EQ(exchange(line({{"token", token}, {"guard", "focus"}})), "{\"onBrivane\":true}\n");
  EXPECT_EQ(idle[7]->reply(100ms), std::nullopt) << "the newest idle ones stay open";
}

// The bridge in a child process whose descriptors run out: it reports the
// failed accept once, keeps going and answers again once idle connections are
// closed after the read limit.
TEST(BridgeAccept, SurvivesRunningOutOfDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own to check an object
  // (it reads /proc/self/maps); with none left it reports every object it
  // cannot check as invalid.
  GTEST_SKIP() << "needs the descriptors this test takes away from the sanitizers";
#endif
  int port_pipe[2], err_pipe[2];
  ASSERT_EQ(::pipe2(port_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(err_pipe[1], STDERR_FILENO);
    asio::io_context io;
    auto service = std::make_shared<Service>();
    service->token = token;
    service->enabled = [] { return true; };
    service->call = [](std::string, Json) -> asio::awaitable<ToolOutcome> { co_return Json("ok"); };
    service->guard = [](std::string) -> asio::awaitable<bool> { co_return true; };
    service->connection_executor = [&io] { return asio::any_io_executor{io.get_executor()}; };
    service->limits.read_limit = 500ms;
    asio::ip::tcp::acceptor listener{io, {asio::ip::address_v4::loopback(), 0}};
    const unsigned short port = listener.local_endpoint().port();
    (void)!::write(port_pipe[1], &port, sizeof port);
    // A few descriptors above those open now.
    int highest = ::dup(0);
    ::close(highest);
    rlimit limit{static_cast<rlim_t>(highest + 4), static_cast<rlim_t>(highest + 4)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    asio::co_spawn(io, accept_loop(service, std::move(listener)), asio::detached);
    io.run();
    ::_exit(0);
  }
  ::close(port_pipe[1]);
  ::close(err_pipe[1]);
  unsigned short port = 0;
  ASSERT_EQ(::read(port_pipe[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));

  {
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 12; ++i) idle.push_back(std::make_unique<Client>(port));
    // Served once the idle ones time out and free their descriptors.
    Client prompt{port};
    prompt.send(line({{"token", token}, {"tool", "x"}}));
    EXPECT_EQ(prompt.reply(), "\"ok\"\n");
  }
  Client again{port};
  again.send(line({{"token", token}, {"guard", "point"}}));
  EXPECT_EQ(again.reply(), "{\"onBrivane\":true}\n");

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::string errors;
  char chunk[4096];
  for (ssize_t got; (got = ::read(err_pipe[0], chunk, sizeof chunk)) > 0;) errors.append(chunk, static_cast<std::size_t>(got));
  ::close(err_pipe[0]);
  ::close(port_pipe[0]);
  // One line for each run of failures, never one per retry.
  ASSERT_FALSE(errors.empty());
  std::size_t lines = 0;
  for (std::size_t at = 0; at < errors.size(); ++lines) {
    auto end = errors.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(errors.substr(at, end - at), "workspace bridge: accept failed: Too many open files");
    at = end + 1;
  }
  EXPECT_LE(lines, 4u);
}

// The application's own wiring: the workspace's token, switch and dispatcher,
// and the guard through the blocking pool, which answers true when there is no
// GUI to ask.
TEST(WorkspaceBridge, ServesTheWorkspace) {
  auto app = platform::webview::AppHandle::detached({});
  auto runtime = std::make_shared<platform::runtime::Runtime>(2, 1);
  app.manage(runtime);
  auto workspace = Workspace::bind(app, runtime->executor()).value();
  Workspace::spawn(workspace, *workspace->take_listener());
  auto exchange = [&](const Json& request) {
    Client client{workspace->port()};
    client.send(line(request));
    return client.reply();
  };

  EXPECT_EQ(exchange({{"token", workspace->token()}, {"guard", "point"}}), "{\"onBrivane\":true}\n");
  EXPECT_EQ(exchange({{"token", workspace->token()}, {"tool", "files_current"}}),
            "{\"content\":[{\"text\":\"Workspace tools are turned off in Settings.\",\"type\":\"text\"}],\"isError\":true}\n");
  workspace->set_enabled(true);
  EXPECT_EQ(exchange({{"token", workspace->token()}, {"tool", "files_current"}, {"args", nullptr}}),
            "{\"content\":[{\"text\":\"{\\\"root\\\":null,\\\"selected\\\":null}\",\"type\":\"text\"}],\"isError\":false}\n");
  EXPECT_EQ(exchange({{"token", "x"}, {"tool", "files_current"}}), "");

  // Joined here: left to the last owner, a worker could end it after main()
  // has returned.
  runtime->shutdown();
  app.release_state();
}

TEST(SameToken, ComparesLengthAndEveryByte) {
  EXPECT_TRUE(same_token(token, token));
  EXPECT_FALSE(same_token(token.substr(1), token));
  EXPECT_FALSE(same_token(token + "x", token));
  std::string last = token;
  last.back() = 'f';
  EXPECT_FALSE(same_token(last, token));
  EXPECT_TRUE(same_token("", ""));
}

}  // namespace
}  // namespace workspace::bridge
