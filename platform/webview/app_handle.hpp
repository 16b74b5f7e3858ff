// What the rest of the program sees of the running desktop application: events
// to the pages, the state store of shared objects looked up by type, exit and
// restart, and the answer handle of one page call. Copyable and cheap; every
// member may be called from any thread (events are carried to the GUI thread in
// the order they were emitted). Windows and web views are reached from the GUI
// thread only, through webview/app.hpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "platform/json/json.hpp"

namespace platform::webview {

namespace detail { struct AppCore; }

// A JSON value already written as text, so a command or an event can carry a
// sorted `Json` or an ordered `Record` alike.
class JsonText {
 public:
  JsonText() : text_("null") {}
  JsonText(std::nullptr_t) : text_("null") {}
  JsonText(const json::Json& value) : text_(json::dump(value)) {}
  JsonText(const json::Record& value) : text_(json::dump(value)) {}
  static JsonText raw(std::string text) { JsonText t; t.text_ = std::move(text); return t; }
  const std::string& str() const noexcept { return text_; }
 private:
  std::string text_;
};

// Where events go: `label` empty means every app window.
using EventSink = std::function<void(std::string_view label, std::string_view event, const JsonText& payload)>;

class AppHandle {
 public:
  // A handle with no windows whose events go to `sink` (tests, tool servers).
  static AppHandle detached(EventSink sink);

  void emit(std::string_view event, const JsonText& payload) const;
  void emit_to(std::string_view label, std::string_view event, const JsonText& payload) const;
  // The payload bytes of the events emitted and not yet taken in by the pages
  // (always 0 for a detached handle): what a fast producer waits on.
  std::size_t event_backlog() const;

  // The state store: one shared object per type, put once by the setup step.
  template <class T> void manage(std::shared_ptr<T> object) const { put(typeid(T), std::move(object)); }
  template <class T> std::shared_ptr<T> state() const { return std::static_pointer_cast<T>(get(typeid(T))); }
  // Drops every stored object. The shared objects hold this handle, so the
  // store and they keep each other alive; the application never needs to
  // break that (it ends with the process), but a test that builds many
  // applications in one process does.
  void release_state() const;

  // Asks the desktop to draw the user's eye to the window `label`, later, on
  // the GUI thread; a window that is gone, or no running application, is
  // nothing to do.
  void request_attention(std::string_view label) const;

  void exit(int code) const;        // ends the run loop; the exit path then runs
  void request_restart() const;     // start the executable again after the exit path
  std::string config_dir() const;   // $XDG_CONFIG_HOME/<identifier> (not created)
  // Where files installed beside the executable live (see resource_dir_from);
  // none when the executable's own path cannot be read.
  std::optional<std::string> resource_dir() const;
  std::string version() const;      // the project version ("1.10.6")

  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  const std::shared_ptr<detail::AppCore>& core() const noexcept { return core_; }

 private:
  void put(std::type_index type, std::shared_ptr<void> object) const;
  std::shared_ptr<void> get(std::type_index type) const;
  std::shared_ptr<detail::AppCore> core_;
};

// Receives the answer of one call: `ok` with the JSON result text, or not ok
// with the error text.
using AnswerSink = std::function<void(bool ok, std::string text)>;

// The answer to one page call. Copyable: every copy answers the same call, and
// exactly one resolve/reject takes effect. Any thread may answer (the web-view
// layer carries the answer to the GUI thread in order). When the last copy is
// destroyed unanswered the call is rejected with "the command was dropped".
class Responder {
 public:
  struct State;
  explicit Responder(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // A responder whose answer goes to `sink` (tests, other transports).
  static Responder to(AnswerSink sink);

  void resolve(const JsonText& value) const;
  void reject(std::string error) const;
  bool answered() const noexcept;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::webview
