// The GTK side of App: windows, views and their registries. Shared by the
// layer's .cpp files only; everything here lives on the GUI thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/webview/app.hpp"
#include "platform/webview/detail/app_core.hpp"
#include "platform/webview/detail/gobject.hpp"
#include "platform/webview/event_outbox.hpp"

namespace platform::webview {

namespace detail {

// A script message reply kept until its call is answered.
class ReplyHolder {
 public:
  ReplyHolder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(GPtr<JSCContext>::ref(context)) {}
  ReplyHolder(const ReplyHolder&) = delete;
  ReplyHolder& operator=(const ReplyHolder&) = delete;
  ~ReplyHolder() { webkit_script_message_reply_unref(reply_); }
  WebKitScriptMessageReply* reply() const noexcept { return reply_; }
  JSCContext* context() const noexcept { return context_.get(); }

 private:
  WebKitScriptMessageReply* reply_;
  GPtr<JSCContext> context_;
};

struct View {
  std::uint64_t id = 0;
  std::string label;
  std::string window_label;
  bool tab = false;
  GPtr<WebKitWebView> web_view;
  GPtr<WebKitUserContentManager> content;
  ChildViewDecl child;  // callbacks of a tab
  std::string reported_url;  // the address a tab's callbacks last heard
  // Times an app page's process ended unasked since the page last loaded,
  // and the address of a page whose process ended, until it is restored.
  int process_restarts = 0;
  std::string ended_at;

  // Events waiting for the page, delivered one batch at a time.
  EventOutbox events;
  bool flush_posted = false;
  // How many page listeners each event has; events nobody listens to are
  // not sent.
  std::map<std::string, int, std::less<>> listening;
  // Calls waiting for their answer, by call id.
  std::map<std::uint64_t, std::unique_ptr<ReplyHolder>> replies;
};

struct Window {
  std::string label;
  WindowDecl decl;
  GtkWidget* window = nullptr;   // owned by GTK's toplevel list
  GtkWidget* overlay = nullptr;  // holds the page and any child views
  int last_x = G_MININT, last_y = G_MININT;
  int last_width = 0, last_height = 0;
  // A transparent window: what of it shows while nothing composites the
  // screen (all of it when none), and the watch that applies that as
  // compositing starts and stops.
  std::optional<std::vector<IntRect>> uncomposited_shape;
  SignalHandler composited_watch;
};

// A call that arrived before the setup hook ran.
struct EarlyCall {
  std::uint64_t view_id;
  std::string name;
  json::Json args;
  Responder responder;
};

}  // namespace detail

struct App::Impl {
  Context context;
  SetupHook setup;
  CommandHandler command;
  WindowEventHandler window_event;
  RunEventHandler run_event;
  std::vector<std::string> argv;
  bool automation = false;
  // Proves a message comes from the script injected into an app page's top
  // frame; fresh for every run.
  std::string bridge_token;

  App* self = nullptr;
  std::shared_ptr<detail::AppCore> core;
  detail::GPtr<WebKitWebContext> web_context;  // the app's pages
  detail::GPtr<WebKitWebContext> tab_context;  // browser tabs, created on first use
  GMainLoop* loop = nullptr;
  int exit_code = 0;
  bool exiting = false;
  bool restart = false;
  bool ready = false;
  bool restore_posted = false;  // restore_pages is on its way
  std::string setup_error;
  std::vector<detail::EarlyCall> early_calls;

  std::map<std::string, std::unique_ptr<detail::Window>, std::less<>> windows;
  std::map<std::string, std::unique_ptr<detail::View>, std::less<>> views;
  std::uint64_t next_view_id = 1;
  std::uint64_t next_call_id = 1;

  ~Impl();

  detail::Window* window(std::string_view label);
  detail::View* view(std::string_view label);
  detail::View* view_by_id(std::uint64_t id);
  detail::View* view_of(WebKitWebView* web_view);

  // windows.cpp
  tl::expected<void, std::string> create_window(const WindowDecl& decl);
  void forget_window(std::string_view label);
  void window_event_of(detail::Window& window, WindowEvent event);

  // page_process.cpp
  // The first app page's view, which every later app page shares its web
  // process with; null before the first.
  WebKitWebView* process_leader();
  // Loads again the app pages whose shared process ended, each in one new
  // process shared again.
  void restore_pages();
  void renew_app_view(const std::string& label);

  // views.cpp
  void init_web_context();
  WebKitWebContext* tabs_context();
  detail::View& create_app_view(detail::Window& window);
  void forget_view(std::uint64_t id);

  // bridge.cpp
  void on_message(detail::View& view, JSCValue* value, WebKitScriptMessageReply* reply);
  void dispatch(detail::View& view, std::string name, json::Json args, Responder responder);
  void answer(std::uint64_t view_id, std::uint64_t call_id, bool ok, const std::string& text);
  // `source`: the label of the page that emitted the event, empty when the
  // native side did.
  void queue_event(std::string_view label, std::string_view event, std::string payload, std::string_view source = {});
  void flush_events(detail::View& view);
  void run_early_calls();

  // commands.cpp
  void run_facility(detail::View& view, const std::string& name, const json::Json& args, const Responder& responder);
  void open_url(const std::string& url, const Responder& responder);
};

namespace detail {
// page_process.cpp: the app pages' context, and reloading a page whose
// process ended.
GPtr<WebKitWebContext> new_pages_context();
void watch_page_process(App::Impl& impl, View& view);

std::string bridge_script(std::string_view token);
void on_message_received(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) noexcept;
std::string not_found_text(std::string_view name);
inline constexpr std::string_view tab_refusal = "Pages can't call the app.";
}  // namespace detail

}  // namespace platform::webview
