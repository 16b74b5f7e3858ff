// Helpers for the browser's GUI tests: a web server on 127.0.0.1 that the
// test starts (no test reaches another address), a small application with
// one "main" window, and runtime tasks whose results a GUI step polls.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <asio.hpp>
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "platform/runtime/runtime.hpp"
#include "platform/webview/app.hpp"

namespace workspace::browser::testing {

// Serves fixed pages by path, one request per connection.
class LoopbackServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string location;  // for a redirect
  };

  LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 64);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    {
      std::lock_guard lock{lock_};
      stopping_ = true;
    }
    released_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    for (auto& client : clients_) client.join();
  }

  void page(std::string path, std::string html) {
    std::lock_guard lock{lock_};
    routes_[std::move(path)] = Reply{200, std::move(html), {}};
  }
  // A page whose answer never comes while the server runs: its tab keeps loading.
  void hang(std::string path) {
    std::lock_guard lock{lock_};
    routes_[std::move(path)] = Reply{0, "", {}};
  }
  void redirect(std::string path, std::string location) {
    std::lock_guard lock{lock_};
    routes_[std::move(path)] = Reply{302, "", std::move(location)};
  }
  std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }
  std::string origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

 private:
  void serve() {
    while (!stopping_) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      clients_.emplace_back([this, client] { answer(client); });
    }
  }

  void answer(int client) {
    {
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        auto got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      auto start = request.find(' ');
      auto end = start == std::string::npos ? start : request.find(' ', start + 1);
      std::string path = start == std::string::npos ? "/" : request.substr(start + 1, end - start - 1);
      if (auto query = path.find_first_of("?#"); query != std::string::npos) path.resize(query);
      Reply reply{404, "not found", {}};
      {
        std::unique_lock lock{lock_};
        if (auto found = routes_.find(path); found != routes_.end()) reply = found->second;
        if (reply.status == 0) released_.wait(lock, [this] { return stopping_.load(); });
      }
      auto head = fmt::format("HTTP/1.1 {} X\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
                              "Cache-Control: no-store\r\nConnection: close\r\n",
                              reply.status, reply.body.size());
      if (!reply.location.empty()) head += "Location: " + reply.location + "\r\n";
      auto response = head + "\r\n" + reply.body;
      ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  int listener_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable released_;
  std::map<std::string, Reply> routes_;
  std::vector<std::thread> clients_;
};

inline platform::webview::Context small_context(const std::string& config_home) {
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
  platform::webview::Context context;
  context.product = {"Browser test", "0.0.1", "", "dev.brivane.browser-test", "browser-test"};
  platform::webview::WindowDecl main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Browser test";
  main.inner_size = {1000, 700};
  context.windows = {main};
  context.grants = {{"main", {}}};
  context.assets_root = "/dev/brivane/browser-test";  // the main page does not matter here
  return context;
}

// A runtime task whose result a GUI step polls.
template <class T>
class Pending {
 public:
  bool done() const {
    std::lock_guard lock{state_->lock};
    return state_->value.has_value();
  }
  T take() {
    std::lock_guard lock{state_->lock};
    return std::move(*state_->value);
  }

  template <class Make>
  static Pending start(platform::runtime::Runtime& runtime, Make make) {
    Pending pending;
    runtime.spawn("test task", [state = pending.state_, make = std::move(make)]() -> asio::awaitable<void> {
      auto value = co_await make();
      std::lock_guard lock{state->lock};
      state->value.emplace(std::move(value));
    });
    return pending;
  }

 private:
  struct State {
    std::mutex lock;
    std::optional<T> value;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Builds the small application, makes its `Browser` (handed to `made`),
// starts `steps` and runs until they end; then lets everything go.
template <class Steps, class Browser>
void run_app(const std::string& config_home, platform::runtime::Runtime& runtime, std::shared_ptr<Steps> steps,
             std::shared_ptr<Browser>& made) {
  platform::webview::AppBuilder builder;
  builder.setup([&](platform::webview::App& app) -> tl::expected<void, std::string> {
    made = Browser::create(app.handle(), runtime.executor());
    app.handle().manage(made);
    steps->start(app);
    return {};
  });
  auto app = builder.build(small_context(config_home));
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->run(), 0);
  (*app)->handle().release_state();
  runtime.shutdown();
}

// A fresh folder for the tabs' data, removed at the end.
class TempHome {
 public:
  explicit TempHome(std::string_view name)
      : path_(std::filesystem::temp_directory_path() / fmt::format("{}-{}", name, ::getpid())) {
    std::filesystem::create_directories(path_);
  }
  ~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace workspace::browser::testing
