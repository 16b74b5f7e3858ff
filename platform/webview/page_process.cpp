// The app pages' web process: every app window's page after the first is
// related to the first one, so all of them share one web process while each
// keeps its own content manager (bridge script, message handler, token check)
// and settings; the pages' context is tuned for an application that shows its
// own pages; and a page whose process ended unasked is loaded again.
#include <string>
#include <utility>
#include <vector>

#include "platform/webview/assets.hpp"
#include "platform/webview/detail/app_impl.hpp"
#include "platform/webview/detail/gui.hpp"

namespace platform::webview {

using detail::GPtr;

namespace {

// A page whose process keeps ending while it loads is left as it is after
// this many tries in a row, rather than loaded again forever.
constexpr int reload_attempts = 3;

// The pages come from the app's own scheme and never go back or forward, so
// a large cache would only hold copies of what the GResource already holds.
// But without any memory cache (the document-viewer model) a page cannot use
// what it fetched ahead: every file the parser's look-ahead or a
// modulepreload link asked for was asked for again when used, the interface's
// half megabyte of scripts included, and the style sheets a second time on the
// way to the first paint. The document-browser model keeps a small cache.
constexpr WebKitCacheModel pages_cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;

}  // namespace

GPtr<WebKitWebContext> detail::new_pages_context() {
  auto context = GPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  webkit_web_context_set_cache_model(context.get(), pages_cache_model);
  return context;
}

WebKitWebView* App::Impl::process_leader() {
  detail::View* first = nullptr;
  for (auto& [label, view] : views) {
    if (!view->tab && (!first || view->id < first->id)) first = view.get();
  }
  return first ? first->web_view.get() : nullptr;
}

void App::Impl::restore_pages() {
  restore_posted = false;
  auto* leader = view_of(process_leader());
  if (leader && !leader->ended_at.empty()) {
    webkit_web_view_load_uri(leader->web_view.get(), std::exchange(leader->ended_at, {}).c_str());
  }
  std::vector<std::string> others;
  for (auto& [label, view] : views) {
    if (!view->tab && !view->ended_at.empty()) others.push_back(label);
  }
  for (const auto& label : others) renew_app_view(label);
}

// WebKit relates a view to another's process only when the view starts its
// first process; a reload after a crash would start a process of its own. So
// the view is made anew, related to the leader, and loads the same page.
void App::Impl::renew_app_view(const std::string& label) {
  auto* old = view(label);
  auto* window = old ? this->window(old->window_label) : nullptr;
  if (!old || !window || !window->overlay) return;
  auto uri = old->ended_at;
  int restarts = old->process_restarts;
  gtk_widget_destroy(GTK_WIDGET(old->web_view.get()));  // on_view_destroy forgets it
  auto& fresh = create_app_view(*window);
  fresh.process_restarts = restarts;
  gtk_container_add(GTK_CONTAINER(window->overlay), GTK_WIDGET(fresh.web_view.get()));
  gtk_widget_show(GTK_WIDGET(fresh.web_view.get()));
  webkit_web_view_load_uri(fresh.web_view.get(), uri.c_str());
}

namespace {

void on_page_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason,
                                gpointer data) noexcept {
  auto* impl = static_cast<App::Impl*>(data);
  try {
    auto* view = impl->view_of(web_view);
    // Whoever ended it through the API meant it to stay ended.
    if (!view || view->tab || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    g_warning("the web process of page `%s` %s", view->label.c_str(),
              reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "crashed");
    if (++view->process_restarts > reload_attempts) return;
    // A page that had not started (a window waiting for another's page) is
    // started by whoever it waits for.
    const char* uri = webkit_web_view_get_uri(web_view);
    if (!uri || !is_asset_url(uri)) return;
    // Kept apart: the view's own address may change before it is restored
    // (a process started again shows about:blank first).
    view->ended_at = uri;
    // Later, not inside the signal: every page that shared the process hears
    // of its end first, and is restored in one go.
    if (std::exchange(impl->restore_posted, true)) return;
    detail::post_to_gui([weak = std::weak_ptr<detail::AppCore>{impl->core}] {
      auto core = weak.lock();
      if (core && core->app) core->app->impl().restore_pages();
    });
  } catch (...) {
    g_warning("web process callback failed");
  }
}

void on_page_loaded(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) noexcept {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* impl = static_cast<App::Impl*>(data);
  if (auto* view = impl->view_of(web_view)) view->process_restarts = 0;
}

}  // namespace

void detail::watch_page_process(App::Impl& impl, View& view) {
  g_signal_connect(view.web_view.get(), "web-process-terminated", G_CALLBACK(on_page_process_terminated), &impl);
  g_signal_connect(view.web_view.get(), "load-changed", G_CALLBACK(on_page_loaded), &impl);
}

}  // namespace platform::webview
