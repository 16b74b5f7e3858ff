#include "platform/webview/detail/follower_load.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "platform/webview/detail/app_impl.hpp"

namespace platform::webview::detail {

namespace {

// The follower's page starts once the leader's page has loaded, painted its
// first content and that frame has been drawn on the screen, or when the
// leader can no longer get there: its web process ended, its view went away,
// or it showed nothing within `settle_limit_ms` of loading (a window that is
// not shown never draws).
class FollowerLoad : public std::enable_shared_from_this<FollowerLoad> {
 public:
  static constexpr guint settle_limit_ms = 3000;

  FollowerLoad(std::weak_ptr<AppCore> core, std::string label, std::string url)
      : core_(std::move(core)), label_(std::move(label)), url_(std::move(url)) {}

  static void follow(WebKitWebView* leader, const std::shared_ptr<FollowerLoad>& load) {
    load->leader_ = leader;
    load->connect("load-changed", G_CALLBACK(on_leader_load_changed));
    load->connect("web-process-terminated", G_CALLBACK(on_leader_terminated));
    load->connect("destroy", G_CALLBACK(on_leader_destroyed));
  }

 private:
  // Every signal connection, timer and pending call keeps the load alive.
  using Holder = std::shared_ptr<FollowerLoad>;
  Holder* hold() { return new Holder{shared_from_this()}; }
  static void drop(gpointer data) noexcept { delete static_cast<Holder*>(data); }
  static Holder held(gpointer data) { return *static_cast<Holder*>(data); }

  void connect(const char* signal, GCallback callback, GConnectFlags flags = G_CONNECT_DEFAULT) {
    handlers_.push_back(g_signal_connect_data(leader_, signal, callback, hold(),
                                              [](gpointer data, GClosure*) { drop(data); }, flags));
  }

  static void on_leader_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
    if (event == WEBKIT_LOAD_FINISHED) held(data)->await_first_paint();
  }

  static void on_leader_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) noexcept {
    held(data)->start();
  }

  static void on_leader_destroyed(GtkWidget*, gpointer data) noexcept {
    auto load = held(data);
    load->stop_following();
    load->leader_ = nullptr;
    load->start();
  }

  // The page's own paint timing tells when its first content was painted; a
  // page that does not offer it counts its first frame after the scripts ran
  // (the second animation frame). The script runs in a world of its own, so
  // nothing the page defines can change it.
  void await_first_paint() {
    static constexpr const char* body = R"JS(
      await new Promise((done) => {
        const types = (typeof PerformanceObserver === 'function' && PerformanceObserver.supportedEntryTypes) || [];
        if (!types.includes('paint')) {
          requestAnimationFrame(() => requestAnimationFrame(() => done(null)));
          return;
        }
        const observer = new PerformanceObserver((list) => {
          if (list.getEntriesByName('first-contentful-paint').length === 0) return;
          observer.disconnect();
          done(null);
        });
        observer.observe({ type: 'paint', buffered: true });
      });)JS";
    if (awaiting_ || started_) return;
    awaiting_ = true;
    timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, settle_limit_ms, on_settle_limit, hold(), drop);
    webkit_web_view_call_async_javascript_function(leader_, body, -1, nullptr, "brivane-layer", nullptr, nullptr,
                                                   on_first_paint, hold());
  }

  static void on_first_paint(GObject* leader, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<Holder> load{static_cast<Holder*>(data)};
    GErrorPtr error;
    auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(leader), result, error.out());
    if (value) g_object_unref(value);
    // The web process has painted; the screen shows it once the view has
    // drawn that frame. A failed script (the page went elsewhere) waits for
    // the next frame the same way.
    if (!(*load)->started_ && (*load)->leader_) {
      (*load)->connect("draw", G_CALLBACK(on_leader_drawn), G_CONNECT_AFTER);
    }
  }

  static gboolean on_leader_drawn(GtkWidget*, cairo_t*, gpointer data) noexcept {
    auto load = held(data);
    load->stop_following();
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_idle_after_draw, load->hold(), drop);
    return FALSE;
  }

  static gboolean on_idle_after_draw(gpointer data) noexcept {
    held(data)->start();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_settle_limit(gpointer data) noexcept {
    auto load = held(data);
    load->timer_ = 0;
    load->start();
    return G_SOURCE_REMOVE;
  }

  void stop_following() {
    for (auto id : std::exchange(handlers_, {})) g_signal_handler_disconnect(leader_, id);
  }

  void start() {
    if (started_) return;
    started_ = true;
    stop_following();
    if (timer_) g_source_remove(std::exchange(timer_, 0));
    auto core = core_.lock();
    if (!core || !core->app) return;
    if (auto* view = core->app->impl().view(label_)) webkit_web_view_load_uri(view->web_view.get(), url_.c_str());
  }

  std::weak_ptr<AppCore> core_;
  std::string label_;
  std::string url_;
  WebKitWebView* leader_ = nullptr;  // while connected to it
  std::vector<gulong> handlers_;
  guint timer_ = 0;
  bool awaiting_ = false;
  bool started_ = false;
};


}  // namespace

void load_after(WebKitWebView* leader, std::weak_ptr<AppCore> core, std::string label, std::string url) {
  FollowerLoad::follow(leader, std::make_shared<FollowerLoad>(std::move(core), std::move(label), std::move(url)));
}

}  // namespace platform::webview::detail
