// Helpers for this folder's tests that run real shells: the events a registry
// emits, collected from its threads, and an environment that gives each shell
// a temporary HOME and no rc files.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/webview/app_handle.hpp"

namespace workspace::terminal::testing {

// How long a test waits for something a shell will do; only a guard against a
// hang, never a measurement.
inline constexpr auto guard = std::chrono::seconds{30};

struct Event {
  std::string label;
  std::string name;
  platform::json::Json payload;
  std::string text;  // the payload as sent, key order included
};

class EventLog : public std::enable_shared_from_this<EventLog> {
 public:
  // A handle whose events land here; it keeps the log alive for as long as
  // the registry's threads may still emit.
  platform::webview::AppHandle app() {
    return platform::webview::AppHandle::detached(
        [self = shared_from_this()](std::string_view label, std::string_view name, const platform::webview::JsonText& p) {
          self->add({std::string{label}, std::string{name}, platform::json::Json::parse(p.str()), p.str()});
        });
  }

  std::vector<Event> events() const {
    std::lock_guard lock{lock_};
    return events_;
  }
  std::vector<Event> named(std::string_view name, std::uint32_t id) const {
    std::vector<Event> out;
    for (auto& e : events())
      if (e.name == name && e.payload.value("id", 0u) == id) out.push_back(e);
    return out;
  }
  // Everything "terminal-output" carried for `id`, in order.
  std::string output(std::uint32_t id) const {
    std::string out;
    for (const auto& e : named("terminal-output", id)) out += e.payload["data"].get<std::string>();
    return out;
  }

  // Waits until `done` holds for the events so far; false when the guard ran out.
  bool wait(const std::function<bool(const EventLog&)>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    for (;;) {
      std::size_t seen;
      {
        std::lock_guard lock{lock_};
        seen = events_.size();
      }
      // Checked without the lock, so `done` may read the log (and more).
      if (done(*this)) return true;
      std::unique_lock lock{lock_};
      if (!changed_.wait_until(lock, deadline, [&] { return events_.size() != seen; })) break;
    }
    return done(*this);
  }
  bool wait_output(std::uint32_t id, std::string_view needle) const {
    return wait([&](const EventLog& log) { return log.output(id).find(needle) != std::string::npos; });
  }
  bool wait_event(std::string_view name, std::uint32_t id) const {
    return wait([&](const EventLog& log) { return !log.named(name, id).empty(); });
  }

 private:
  void add(Event event) {
    {
      std::lock_guard lock{lock_};
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

// Sets variables for the test's shells and puts the old values back.
class Environment {
 public:
  Environment() = default;
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }
  void set(const std::string& name, std::optional<std::string> value) {
    const char* old = ::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>{old} : std::nullopt);
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "terminal-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // A file, executable when `program`.
  std::string write(const std::string& name, std::string_view text, bool program = false) const {
    auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream{file} << text;
    if (program) std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

// A shell for every test: /bin/sh with a temporary HOME, a plain prompt and
// no start-up file; `SHELL` and the rest can be changed per test.
class ShellEnvironment {
 public:
  ShellEnvironment() {
    env.set("HOME", home.str());
    env.set("SHELL", "/bin/sh");
    env.set("PS1", "$ ");
    env.set("ENV", std::nullopt);
    env.set("BASH_ENV", std::nullopt);
    env.set("HISTFILE", std::nullopt);
  }
  TempDir home;
  Environment env;
};

}  // namespace workspace::terminal::testing
