#include "platform/webview/app_handle.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <filesystem>

#include "platform/webview/app.hpp"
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

std::size_t AppHandle::event_backlog() const {
  return static_cast<std::size_t>(std::max<std::int64_t>(0, core_->event_backlog->load()));
}

void AppHandle::request_attention(std::string_view label) const {
  if (core_->request_attention) core_->request_attention(label);
}

void AppHandle::exit(int code) const {
  if (core_->exit) core_->exit(code);
}

void AppHandle::request_restart() const {
  if (core_->request_restart) core_->request_restart();
}

std::string AppHandle::config_dir() const { return core_->config_dir; }
std::string AppHandle::version() const { return core_->version; }
std::optional<std::string> AppHandle::resource_dir() const { return core_->resource_dir; }

void AppHandle::put(std::type_index type, std::shared_ptr<void> object) const {
  std::lock_guard lock{core_->state_lock};
  core_->state[type] = std::move(object);
}

void AppHandle::release_state() const {
  std::map<std::type_index, std::shared_ptr<void>> released;
  {
    std::lock_guard lock{core_->state_lock};
    released.swap(core_->state);
  }
  // Destroyed outside the lock: a destructor may look something up.
}

std::shared_ptr<void> AppHandle::get(std::type_index type) const {
  std::lock_guard lock{core_->state_lock};
  auto found = core_->state.find(type);
  return found == core_->state.end() ? nullptr : found->second;
}

Responder Responder::to(AnswerSink sink) {
  return Responder{std::make_shared<State>(std::move(sink))};
}

void Responder::resolve(const JsonText& value) const { state_->answer(true, value.str()); }

void Responder::reject(std::string error) const { state_->answer(false, std::move(error)); }

bool Responder::answered() const noexcept { return state_->answered.load(); }

std::string config_dir_for(std::string_view identifier) {
  // An XDG variable that is set but relative is ignored, as the base-directory
  // rules ask.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string{home ? home : ""} + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + std::string{identifier};
}

}  // namespace platform::webview

namespace platform::webview {

std::string resource_dir_from(std::string_view executable, std::optional<std::string_view> appdir,
                              std::string_view package_name) {
  namespace fs = std::filesystem;
  fs::path exe{executable};
  auto bin = exe.parent_path();
  std::error_code error;
  // An AppImage mounts its tree at $APPDIR; the executable runs from usr/bin.
  if (appdir && !appdir->empty()) {
    auto inside = fs::path{*appdir} / "usr" / "lib" / package_name;
    if (fs::is_directory(inside, error)) return inside.string();
  }
  // A system or prefix install: <prefix>/bin/<exe> and <prefix>/lib/<package>.
  auto installed = bin.parent_path() / "lib" / package_name;
  if (fs::is_directory(installed, error)) return installed.string();
  // A build tree: resources sit beside the executable.
  return bin.string();
}

std::optional<std::string> running_resource_dir(std::string_view package_name) {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  const char* appdir = std::getenv("APPDIR");
  return resource_dir_from(exe.string(), appdir ? std::optional<std::string_view>{appdir} : std::nullopt,
                           package_name);
}

}  // namespace platform::webview
