// Shared state behind every AppHandle. The GTK application (app.cpp) fills in
// the window-facing hooks; a detached core only has the event sink.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "platform/webview/app_handle.hpp"

namespace platform::webview::detail {

struct AppCore {
  EventSink sink;
  std::function<void(int)> exit;
  std::function<void()> request_restart;
  std::string config_dir;
  std::string version = "1.10.6";

  std::mutex state_lock;
  std::map<std::type_index, std::shared_ptr<void>> state;
};

}  // namespace platform::webview::detail
