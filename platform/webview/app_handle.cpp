#include "platform/webview/app_handle.hpp"

#include <cassert>

#include "platform/webview/detail/app_core.hpp"

namespace platform::webview {

AppHandle AppHandle::detached(EventSink sink) {
  auto core = std::make_shared<detail::AppCore>();
  core->sink = std::move(sink);
  return AppHandle{std::move(core)};
}

void AppHandle::emit(std::string_view event, const JsonText& payload) const {
  if (core_->sink) core_->sink({}, event, payload);
}

void AppHandle::emit_to(std::string_view label, std::string_view event, const JsonText& payload) const {
  assert(!label.empty());
  if (core_->sink) core_->sink(label, event, payload);
}

void AppHandle::exit(int code) const {
  if (core_->exit) core_->exit(code);
}

void AppHandle::request_restart() const {
  if (core_->request_restart) core_->request_restart();
}

std::string AppHandle::config_dir() const { return core_->config_dir; }
std::string AppHandle::version() const { return core_->version; }

void AppHandle::put(std::type_index type, std::shared_ptr<void> object) const {
  std::lock_guard lock{core_->state_lock};
  core_->state[type] = std::move(object);
}

std::shared_ptr<void> AppHandle::get(std::type_index type) const {
  std::lock_guard lock{core_->state_lock};
  auto found = core_->state.find(type);
  return found == core_->state.end() ? nullptr : found->second;
}

}  // namespace platform::webview
