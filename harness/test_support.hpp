// Shared by the harness tests: events captured from a detached application
// handle, running a task on the runtime under a deadline, and a private
// environment in which the lookup finds the fake harness and nothing else.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <asio.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/command/command.hpp"
#include "harness/app_server.hpp"
#include "harness/boot.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/webview/app_handle.hpp"
#include "platform/webview/detail/app_core.hpp"

namespace harness::testing {

using namespace std::chrono_literals;
using platform::json::Json;
namespace fs = std::filesystem;
inline constexpr auto deadline = 20s;

struct Event {
  std::string name;
  std::string payload;
};

// Collects events in the order they were emitted; `wait_for` blocks the test
// thread on a condition variable (woken by each event) until a predicate holds.
class EventLog {
 public:
  platform::webview::EventSink sink() {
    return [this](std::string_view, std::string_view event, const platform::webview::JsonText& payload) {
      {
        std::lock_guard lock{mutex_};
        events_.push_back({std::string{event}, payload.str()});
      }
      changed_.notify_all();
    };
  }
  std::vector<Event> events() const {
    std::lock_guard lock{mutex_};
    return events_;
  }
  std::vector<std::string> payloads(std::string_view name) const {
    std::lock_guard lock{mutex_};
    std::vector<std::string> out;
    for (const auto& e : events_) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }
  bool wait_for(const std::function<bool(const std::vector<Event>&)>& done) {
    std::unique_lock lock{mutex_};
    return changed_.wait_for(lock, deadline, [&] { return done(events_); });
  }
  // Waits until an event `name` with exactly `payload` was emitted.
  bool wait_for_event(const std::string& name, const std::string& payload) {
    return wait_for([&](const std::vector<Event>& events) {
      for (const auto& e : events) {
        if (e.name == name && e.payload == payload) return true;
      }
      return false;
    });
  }
  void clear() {
    std::lock_guard lock{mutex_};
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// Runs `task` on the runtime and waits for its result, failing the test when
// the deadline passes first.
template <class T>
T run(platform::runtime::Runtime& runtime, asio::awaitable<T> task) {
  auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
  if (future.wait_for(deadline) != std::future_status::ready) {
    ADD_FAILURE() << "task did not finish before the deadline";
    throw std::runtime_error("deadline passed");
  }
  return future.get();
}

template <class T>
std::future<T> start(platform::runtime::Runtime& runtime, asio::awaitable<T> task) {
  return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
}

template <class T>
T get(std::future<T>& future) {
  if (future.wait_for(deadline) != std::future_status::ready) {
    ADD_FAILURE() << "task did not finish before the deadline";
    throw std::runtime_error("deadline passed");
  }
  return future.get();
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  std::ofstream{path, std::ios::binary | std::ios::trunc} << bytes;
  ::chmod(path.c_str(), mode);
}

// Waits (up to the deadline) until the process has ended, reaped or not: a
// pidfd becomes readable when its process terminates.
inline bool exits(int pid) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd ready{fd, POLLIN, 0};
  int n = ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(deadline).count()));
  ::close(fd);
  return n == 1;
}

// A private folder holding the fake harness's scenario and log, with the
// environment every lookup and child reads pointed into it; the previous
// environment comes back when the fixture ends.
class FakeHarness {
 public:
  FakeHarness() {
    for (const char* name : saved_names) {
      if (const char* v = std::getenv(name)) saved_[name] = v;
      if (std::string_view{name} != "PATH") ::unsetenv(name);
    }
    std::string pattern = (fs::temp_directory_path() / "harness-test-XXXXXX").string();
    dir_ = fs::canonical(::mkdtemp(pattern.data()));
    fs::create_directories(home());
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("BRIVANE_HOME", brivane_home().c_str(), 1);
    ::setenv("BRIVANE_INSTALL_DIR", (dir_ / "install").c_str(), 1);
    ::setenv("BRIVANE_BIN", FAKE_BRIVANE, 1);
    ::setenv("FAKE_BRIVANE_LOG", log_path().c_str(), 1);
    ::setenv("FAKE_BRIVANE_SCENARIO", (dir_ / "scenario.json").c_str(), 1);
    scenario(Json::object());
  }
  ~FakeHarness() {
    for (const char* name : saved_names) {
      auto found = saved_.find(name);
      if (found == saved_.end()) ::unsetenv(name);
      else ::setenv(name, found->second.c_str(), 1);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  FakeHarness(const FakeHarness&) = delete;
  FakeHarness& operator=(const FakeHarness&) = delete;

  // The scenario's "home" defaults to BRIVANE_HOME, where auth.json goes.
  void scenario(Json value) {
    if (!value.contains("home")) value["home"] = brivane_home().string();
    write_file(dir_ / "scenario.json", platform::json::dump(value));
  }

  // Every entry the fake logged, in order.
  std::vector<Json> log() const {
    std::vector<Json> out;
    std::istringstream lines{read_file(log_path())};
    for (std::string line; std::getline(lines, line);) {
      if (auto parsed = platform::json::parse(line)) out.push_back(std::move(*parsed));
    }
    return out;
  }
  std::vector<Json> starts() const { return entries("start"); }
  // The lines the fake read from its standard input, across all its runs.
  std::vector<std::string> received() const {
    std::vector<std::string> out;
    for (const auto& e : entries("received")) out.push_back(e["line"].get<std::string>());
    return out;
  }

  // An application handle whose configuration folder lies in the fixture.
  platform::webview::AppHandle app(platform::webview::EventSink sink) const {
    auto handle = platform::webview::AppHandle::detached(std::move(sink));
    handle.core()->config_dir = (dir_ / "config").string();
    return handle;
  }

  const fs::path& dir() const { return dir_; }
  fs::path home() const { return dir_ / "home"; }
  fs::path brivane_home() const { return dir_ / "brivane-home"; }
  fs::path log_path() const { return dir_ / "fake.log"; }

 private:
  std::vector<Json> entries(std::string_view event) const {
    std::vector<Json> out;
    for (auto& e : log()) {
      if (e.value("event", "") == event) out.push_back(std::move(e));
    }
    return out;
  }

  static constexpr const char* saved_names[] = {
      "BRIVANE_BIN", "BRIVANE_HOME", "BRIVANE_INSTALL_DIR", "BRIVANE_PLUGIN_PREREQS", "BRIVANE_BASE_URL",
      "FAKE_BRIVANE_LOG", "FAKE_BRIVANE_SCENARIO", "HOME", "PATH", "http_proxy", "https_proxy", "HTTP_PROXY",
      "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
  std::map<std::string, std::string> saved_;
  fs::path dir_;
};

// A server in an application whose lookup finds the fake harness; tests boot
// it when they need a running harness.
class HarnessTest : public ::testing::Test {
 protected:
  // As every process mode of the application does: a write to a child that
  // has gone is an error text, not the end of the process.
  HarnessTest() { platform::runtime::ignore_sigpipe(); }

  void TearDown() override {
    run(runtime_, server_->stop());
    app_.release_state();
  }

  void boot_now(std::chrono::milliseconds limit = initialize_limit) { run(runtime_, boot(app_, server_, limit)); }
  std::vector<std::string> statuses() const { return events_.payloads("server-status"); }
  // The requests the fake read whose method is `method`, as parsed lines.
  std::vector<Json> sent(std::string_view method) const {
    std::vector<Json> out;
    for (const auto& line : fake_.received()) {
      auto parsed = platform::json::parse(line);
      if (parsed && parsed->value("method", "") == method) out.push_back(std::move(*parsed));
    }
    return out;
  }

  FakeHarness fake_;
  EventLog events_;
  platform::runtime::Runtime runtime_{2, 1};
  platform::webview::AppHandle app_ = fake_.app(events_.sink());
  std::shared_ptr<AppServer> server_ = AppServer::create(app_, runtime_.executor());
};

// One row of a command table, found by name.
inline const app::Command& command(const app::Commands& table, std::string_view name) {
  for (const auto& row : table) {
    if (row.name == name) return row;
  }
  throw std::runtime_error("no command " + std::string{name});
}

// Runs a command row the way the dispatcher does and gives its answer.
inline app::CommandResult call(platform::runtime::Runtime& runtime, const app::Commands& table,
                               std::string_view name, const platform::webview::AppHandle& app,
                               Json args = Json::object()) {
  const auto& row = command(table, name);
  app::Args arguments{std::string{name}, std::move(args)};
  app::Context context{app, "main"};
  if (auto sync = std::get_if<app::SyncBody>(&row.body)) return (*sync)(arguments, context);
  return run(runtime, std::get<app::AsyncBody>(row.body)(std::move(arguments), std::move(context)));
}

}  // namespace harness::testing
