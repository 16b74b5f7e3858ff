// Shared by the harness tests: events captured from a detached application
// handle, and running a task on the runtime under a deadline.
#pragma once

#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "platform/webview/app_handle.hpp"

namespace harness::testing {

using namespace std::chrono_literals;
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

}  // namespace harness::testing
