// The portal code's runtime: one worker thread running a GMainContext of its
// own, thread-default there, so every portal call's reply and every signal the
// portal code subscribes to is delivered on that one thread. Callers on other
// threads hand it work and block until the work completes; the worker itself
// never blocks on a caller.
//
// It also owns the private session-bus connection the portal code talks over
// (made on first use, made again after it closed), reached only on the worker.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tl/expected.hpp>

namespace computer_wayland {

class Runtime {
 public:
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Runs the clean-ups registered with `on_stop`, then stops and joins the
  // worker.
  ~Runtime();

  // Queues `job` on the worker; it always runs later, never inline.
  void post(std::function<void()> job);

  // Runs `start` on the worker and blocks the calling thread (never the
  // worker) until the promise it was given is fulfilled.
  template <class T>
  T block_on(std::function<void(std::shared_ptr<std::promise<T>>)> start) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    post([start = std::move(start), promise] { start(promise); });
    return future.get();
  }

  bool on_worker() const { return std::this_thread::get_id() == worker_.get_id(); }

  // Worker only. The connection, made now when there is none or the last one
  // closed; the error is GLib's text.
  tl::expected<GDBusConnection*, std::string> bus();

  // Worker only. Runs before the worker stops (signal subscriptions that
  // would otherwise keep their connection alive).
  void on_stop(std::function<void()> cleanup) { cleanups_.push_back(std::move(cleanup)); }

 private:
  friend tl::expected<std::unique_ptr<Runtime>, std::string> runtime();
  Runtime() = default;

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::vector<std::function<void()>> cleanups_;
  std::thread worker_;
};

// The error text is the operating system's, from starting the thread.
tl::expected<std::unique_ptr<Runtime>, std::string> runtime();

}  // namespace computer_wayland
