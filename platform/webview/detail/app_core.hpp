// Shared state behind every AppHandle and Responder. The GTK application
// (app.cpp) fills in the window-facing hooks; a detached core only has the
// event sink.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>

#include "platform/version.hpp"
#include "platform/webview/app_handle.hpp"

namespace platform::webview {

class App;

namespace detail {

struct AppCore {
  EventSink sink;
  std::function<void(int)> exit;
  std::function<void()> request_restart;
  std::function<void(std::string_view label)> request_attention;
  std::string config_dir;
  std::optional<std::string> resource_dir;
  std::string version{platform::version};

  // Set while the GTK application runs; read on the GUI thread only.
  App* app = nullptr;
  std::atomic<bool> running{false};

  std::mutex state_lock;
  std::map<std::type_index, std::shared_ptr<void>> state;

  // The payload bytes of the events emitted and not yet taken in by a page:
  // on their way to the GUI thread or held by a view's outbox.
  std::shared_ptr<std::atomic<std::int64_t>> event_backlog = std::make_shared<std::atomic<std::int64_t>>(0);
};

}  // namespace detail

// Where one call's answer goes. `ok` true: `text` is the JSON result; false:
// `text` is the error text. Called exactly once, on whatever thread answered.
struct Responder::State {
  explicit State(AnswerSink sink) : sink(std::move(sink)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (!answered.exchange(true) && sink) sink(false, "the command was dropped");
  }
  bool answer(bool ok, std::string text) {
    if (answered.exchange(true)) return false;
    if (sink) sink(ok, std::move(text));
    return true;
  }

  AnswerSink sink;
  std::atomic<bool> answered{false};
};

}  // namespace platform::webview
