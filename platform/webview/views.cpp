// Web views: the web contexts, the asset scheme, the app pages' views with
// their bridge, the browser tabs' child views, navigation rules and the
// page's alert and confirm dialogs.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cassert>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/webview/assets.hpp"
#include "platform/webview/detail/app_impl.hpp"
#include "platform/webview/detail/gui.hpp"
#include "platform/webview/facility.hpp"

namespace platform::webview {

using detail::GErrorPtr;
using detail::GPtr;
using detail::on_gui_thread;

namespace {

constexpr const char* message_handler = "brivane";
constexpr int parked_margin = 20000;
constexpr int parked_width = 1000;
constexpr int parked_height = 700;

App::Impl* impl_of(gpointer data) { return static_cast<App::Impl*>(data); }

// ---- the asset scheme ----------------------------------------------------------

void finish_not_found(WebKitURISchemeRequest* request, const std::string& text) {
  GErrorPtr error;
  g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
  auto* impl = impl_of(data);
  try {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    WebKitWebView* requester = webkit_uri_scheme_request_get_web_view(request);
    auto* view = requester ? impl->view_of(requester) : nullptr;
    if (!uri || !is_asset_url(uri) || (view && view->tab)) {
      finish_not_found(request, "not found");
      return;
    }
    auto path = asset_path(webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/");
    if (!path) {
      finish_not_found(request, "not found");
      return;
    }
    auto stored = impl->context.assets_root + *path;
    GErrorPtr error;
    detail::GBytesPtr bytes{g_resources_lookup_data(stored.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, error.out())};
    if (!bytes) {
      finish_not_found(request, fmt::format("{} not found", *path));
      return;
    }
    auto size = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    auto stream = GPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = GPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    auto mime = std::string{mime_type_for(*path)};
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    if (is_html(*path) && !impl->context.csp.empty()) {
      soup_message_headers_append(headers, "Content-Security-Policy", impl->context.csp.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  } catch (const std::exception& e) {
    finish_not_found(request, e.what());
  }
}

// ---- automation ----------------------------------------------------------------

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) noexcept {
  auto* view = impl_of(data)->view("main");
  return view ? view->web_view.get() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) noexcept {
  auto* impl = impl_of(data);
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->context.product.name.c_str());
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// ---- per-view signals ----------------------------------------------------------

bool opener_scheme(std::string_view url) {
  static const std::vector<std::string> link_scope{"http://*", "https://*", "mailto:*", "tel:*"};
  return opener_allows(link_scope, url);
}

gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) noexcept {
  auto* impl = impl_of(data);
  try {
    auto* view = impl->view_of(web_view);
    if (!view) return FALSE;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* request = webkit_navigation_action_get_request(navigation);
    std::string url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;

    if (view->tab) {
      // A tab never reaches the app's own pages.
      if (is_asset_url(url)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (new_window) {
        webkit_policy_decision_ignore(decision);
        if (view->child.on_new_window) view->child.on_new_window(url);
        return TRUE;
      }
      if (view->child.on_navigation && !view->child.on_navigation(url)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      webkit_policy_decision_use(decision);
      return TRUE;
    }

    // App views stay on the app's own pages (the navigation action does not
    // tell frames apart, so frames are held to the same rule); web links go to
    // the system.
    if (!new_window && (is_asset_url(url) || url == "about:blank" || url == "about:srcdoc")) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    bool by_user = webkit_navigation_action_is_user_gesture(navigation) ||
                   webkit_navigation_action_get_navigation_type(navigation) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (by_user && opener_scheme(url)) impl->open_url(url, Responder::to({}));
    return TRUE;
  } catch (...) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept {
  return nullptr;  // no page opens a native window; decide-policy routed the address
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) noexcept {
  auto* impl = impl_of(data);
  try {
    auto* view = impl->view_of(web_view);
    if (!view) return;
    const char* uri = webkit_web_view_get_uri(web_view);
    std::string url = uri ? uri : "";
    if (view->tab) {
      if (!view->child.on_page_load) return;
      if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED) view->reported_url = url;
      if (event == WEBKIT_LOAD_STARTED) view->child.on_page_load(PageLoad::started, url);
      if (event == WEBKIT_LOAD_FINISHED) view->child.on_page_load(PageLoad::finished, url);
      return;
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
      // A new document has no listeners yet and no stale events.
      view->listening.clear();
      for (auto& waiting : view->events.reset()) waiting();
    }
  } catch (...) {
    g_warning("page load callback failed");
  }
}

void on_title(WebKitWebView* web_view, GParamSpec*, gpointer data) noexcept {
  auto* impl = impl_of(data);
  try {
    auto* view = impl->view_of(web_view);
    if (!view || !view->tab || !view->child.on_title) return;
    const char* title = webkit_web_view_get_title(web_view);
    view->child.on_title(title ? title : "");
  } catch (...) {
    g_warning("title callback failed");
  }
}

// WebKit reports no load event for a navigation inside the document (a
// fragment, back or forward between fragments): the tab hears of it as a
// finished load when its address moves within the page it last heard of, and
// of any load when `is-loading` ends. A new document's address appears before
// its load starts; that one waits for the load's own events.
std::string_view document_of(std::string_view url) { return url.substr(0, url.find('#')); }

void on_tab_loading(WebKitWebView* web_view, GParamSpec* property, gpointer data) noexcept {
  auto* impl = impl_of(data);
  try {
    auto* view = impl->view_of(web_view);
    if (!view || !view->tab || !view->child.on_page_load || webkit_web_view_is_loading(web_view)) return;
    const char* uri = webkit_web_view_get_uri(web_view);
    std::string url = uri ? uri : "";
    bool address_moved = std::string_view{g_param_spec_get_name(property)} == "uri";
    if (address_moved && (url == view->reported_url || document_of(url) != document_of(view->reported_url))) return;
    view->reported_url = url;
    view->child.on_page_load(PageLoad::idle, url);
  } catch (...) {
    g_warning("page load callback failed");
  }
}

void on_script_dialog_response(GtkDialog* dialog, gint response, gpointer data) noexcept {
  auto* script_dialog = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(script_dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(script_dialog, response == GTK_RESPONSE_OK);
  }
  webkit_script_dialog_close(script_dialog);
  webkit_script_dialog_unref(script_dialog);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The page's alert and confirm become native message dialogs over its window.
gboolean on_script_dialog(WebKitWebView* web_view, WebKitScriptDialog* script_dialog, gpointer) noexcept {
  auto type = webkit_script_dialog_get_dialog_type(script_dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
  GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                             confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                             webkit_script_dialog_get_message(script_dialog));
  g_signal_connect(dialog, "response", G_CALLBACK(on_script_dialog_response), webkit_script_dialog_ref(script_dialog));
  gtk_widget_show(dialog);
  return TRUE;
}

void on_view_destroy(GtkWidget* widget, gpointer data) noexcept {
  auto* impl = impl_of(data);
  g_signal_handlers_disconnect_by_data(widget, data);
  if (auto* view = impl->view_of(WEBKIT_WEB_VIEW(widget))) impl->forget_view(view->id);
}

void disable_throttling(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    std::string_view id = webkit_feature_get_identifier(feature);
    if (id == "HiddenPageDOMTimerThrottling" || id == "HiddenPageDOMTimerThrottlingAutoIncreases" ||
        id == "DOMTimersThrottling" || id == "HiddenPageCSSAnimationSuspension") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

void App::Impl::init_web_context() {
  web_context = detail::new_pages_context();
  webkit_web_context_register_uri_scheme(web_context.get(), std::string{asset_scheme}.c_str(), on_asset_request, this,
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(web_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string{asset_scheme}.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string{asset_scheme}.c_str());
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
    g_signal_connect(web_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

WebKitWebContext* App::Impl::tabs_context() {
  // Tabs live in a context of their own: it knows nothing of the asset scheme
  // and keeps web sites' cookies and storage apart from the app's pages.
  if (!tab_context) {
    auto base = config_dir_for(context.product.identifier);
    auto data_dir = base + "/browser/data";
    auto cache_dir = base + "/browser/cache";
    auto manager = GPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(), "base-cache-directory",
        cache_dir.c_str(), nullptr)));
    tab_context = GPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  }
  return tab_context.get();
}

namespace {

// A view related to `leader` shares its web process (and its context); the
// content manager and settings stay the view's own. WebKit takes its
// automation flag from the leader and refuses it as a property.
GPtr<WebKitWebView> new_web_view(WebKitWebContext* web_context, WebKitWebView* leader,
                                 WebKitUserContentManager* content, bool throttling, bool automated) {
  auto settings = GPtr<WebKitSettings>::adopt(webkit_settings_new());
  if (!throttling) disable_throttling(settings.get());
  if (const char* console = std::getenv("BRIVANE_WEBVIEW_CONSOLE"); console && std::string_view{console} == "1") {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
  }
  assert(!leader || webkit_web_view_is_controlled_by_automation(leader) == automated);
  auto* widget = leader ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", leader, "user-content-manager", content,
                                       "settings", settings.get(), nullptr)
                        : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content, "settings", settings.get(), "is-controlled-by-automation",
                                       automated ? TRUE : FALSE, nullptr);
  return GPtr<WebKitWebView>::ref_sink(WEBKIT_WEB_VIEW(widget));
}

void connect_view(App::Impl* impl, detail::View& view) {
  auto* widget = view.web_view.get();
  g_signal_connect(widget, "decide-policy", G_CALLBACK(on_decide_policy), impl);
  g_signal_connect(widget, "create", G_CALLBACK(on_create), impl);
  g_signal_connect(widget, "load-changed", G_CALLBACK(on_load_changed), impl);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_view_destroy), impl);
  if (view.tab) {
    g_signal_connect(widget, "notify::title", G_CALLBACK(on_title), impl);
    g_signal_connect(widget, "notify::is-loading", G_CALLBACK(on_tab_loading), impl);
    g_signal_connect(widget, "notify::uri", G_CALLBACK(on_tab_loading), impl);
  } else {
    g_signal_connect(widget, "script-dialog", G_CALLBACK(on_script_dialog), impl);
  }
  g_signal_connect(view.content.get(), "script-message-with-reply-received::brivane",
                   G_CALLBACK(detail::on_message_received), impl);
}

}  // namespace

detail::View& App::Impl::create_app_view(detail::Window& window) {
  auto view = std::make_unique<detail::View>();
  view->events.count_into(core->event_backlog);
  view->id = next_view_id++;
  view->label = window.label;
  view->window_label = window.label;
  view->content = GPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto script = detail::bridge_script(bridge_token);
  auto* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(view->content.get(), user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(view->content.get(), message_handler, nullptr);
  // Every app page is under automation, so WebDriver sees the pet's page as a
  // second window; "main" is created first and answers a new session.
  bool automated = automation;
  view->web_view = new_web_view(web_context.get(), process_leader(), view->content.get(),
                                window.decl.background_throttling, automated);
  GdkRGBA background{0, 0, 0, 0};
  if (!window.decl.transparent) {
    auto color = window.decl.background.value_or(Rgba{0xff, 0xff, 0xff, 0xff});
    background = GdkRGBA{color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0};
  }
  webkit_web_view_set_background_color(view->web_view.get(), &background);
  auto& stored = *view;
  views.emplace(view->label, std::move(view));
  connect_view(this, stored);
  detail::watch_page_process(*this, stored);
  return stored;
}

void App::Impl::forget_view(std::uint64_t id) {
  for (auto it = views.begin(); it != views.end(); ++it) {
    if (it->second->id != id) continue;
    auto& view = *it->second;
    g_signal_handlers_disconnect_by_data(view.content.get(), this);
    // Calls still waiting are dropped with the page; their promises are gone.
    views.erase(it);
    return;
  }
}

// ---- child views and view operations -------------------------------------------

namespace {

std::string missing_view(std::string_view label) { return fmt::format("web view `{}` not found", label); }

// Past the margins' limit a size would only ask WebKit for a giant surface.
constexpr double placement_limit = 32767.0;

int margin_from(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(std::round(value), 0.0, placement_limit));
}

int size_from(double value) {
  if (std::isnan(value)) return 1;
  return static_cast<int>(std::clamp(std::round(value), 1.0, placement_limit));
}

// A web view's natural size is its page's contents size, and an overlay gives
// a start-aligned child its natural size: a tab would keep the size its page
// grew to instead of the one it was placed at. Tabs get exactly their margins
// and size request.
gboolean on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer data) noexcept {
  auto* impl = impl_of(data);
  if (!WEBKIT_IS_WEB_VIEW(child)) return FALSE;
  auto* view = impl->view_of(WEBKIT_WEB_VIEW(child));
  if (!view || !view->tab) return FALSE;
  int width = 0, height = 0;
  gtk_widget_get_size_request(child, &width, &height);
  allocation->x = 0;
  allocation->y = 0;
  allocation->width = gtk_widget_get_margin_start(child) + std::max(width, 1);
  allocation->height = gtk_widget_get_margin_top(child) + std::max(height, 1);
  return TRUE;
}

}  // namespace

tl::expected<void, std::string> App::add_child_view(std::string_view window_label, ChildViewDecl decl) {
  assert(on_gui_thread());
  auto& d = *impl_;
  auto* window = d.window(window_label);
  if (!window || !window->overlay) return tl::unexpected(fmt::format("window `{}` not found", window_label));
  if (d.views.contains(decl.label)) return tl::unexpected(fmt::format("a web view labelled `{}` exists", decl.label));
  if (!is_tab_label(decl.label)) return tl::unexpected(fmt::format("a child view label must begin with \"browser-\", not `{}`", decl.label));

  auto view = std::make_unique<detail::View>();
  view->events.count_into(d.core->event_backlog);
  view->id = d.next_view_id++;
  view->label = decl.label;
  view->window_label = std::string{window_label};
  view->tab = true;
  view->content = GPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The handler exists only to answer a tab that tries the bridge.
  webkit_user_content_manager_register_script_message_handler_with_reply(view->content.get(), message_handler, nullptr);
  view->web_view = new_web_view(d.tabs_context(), nullptr, view->content.get(), true, false);
  auto url = decl.url;
  view->child = std::move(decl);
  auto& stored = *view;
  d.views.emplace(view->label, std::move(view));
  connect_view(&d, stored);

  // Parked outside the visible area until placed with set_view_bounds.
  GtkWidget* widget = GTK_WIDGET(stored.web_view.get());
  gtk_widget_set_halign(widget, GTK_ALIGN_START);
  gtk_widget_set_valign(widget, GTK_ALIGN_START);
  gtk_widget_set_margin_start(widget, parked_margin);
  gtk_widget_set_margin_top(widget, 0);
  gtk_widget_set_size_request(widget, parked_width, parked_height);
  if (!g_object_get_data(G_OBJECT(window->overlay), "brivane-tab-placement")) {
    g_object_set_data(G_OBJECT(window->overlay), "brivane-tab-placement", GINT_TO_POINTER(1));
    g_signal_connect(window->overlay, "get-child-position", G_CALLBACK(on_child_position), &d);
  }
  gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), widget);
  gtk_widget_show(widget);
  if (!url.empty()) webkit_web_view_load_uri(stored.web_view.get(), url.c_str());
  return {};
}

bool App::has_view(std::string_view label) const { return impl_->view(label) != nullptr; }

std::vector<std::string> App::view_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, view] : impl_->views) labels.push_back(label);
  return labels;
}

namespace {

template <class F>
tl::expected<void, std::string> with_view(App::Impl& d, std::string_view label, F work) {
  assert(on_gui_thread());
  auto* view = d.view(label);
  if (!view) return tl::unexpected(missing_view(label));
  return work(*view);
}

}  // namespace

tl::expected<void, std::string> App::show_view(std::string_view label) {
  return with_view(*impl_, label, [](detail::View& v) -> tl::expected<void, std::string> {
    gtk_widget_show(GTK_WIDGET(v.web_view.get()));
    return {};
  });
}

tl::expected<void, std::string> App::hide_view(std::string_view label) {
  return with_view(*impl_, label, [](detail::View& v) -> tl::expected<void, std::string> {
    gtk_widget_hide(GTK_WIDGET(v.web_view.get()));
    return {};
  });
}

tl::expected<void, std::string> App::close_view(std::string_view label) {
  return with_view(*impl_, label, [](detail::View& v) -> tl::expected<void, std::string> {
    if (!v.tab) return tl::unexpected(fmt::format("web view `{}` is a window's page; close the window", v.label));
    gtk_widget_destroy(GTK_WIDGET(v.web_view.get()));  // on_view_destroy forgets it
    return {};
  });
}

IntRect placement_of(const Bounds& bounds) {
  return IntRect{margin_from(bounds.x), margin_from(bounds.y), size_from(bounds.width), size_from(bounds.height)};
}

tl::expected<void, std::string> App::set_view_bounds(std::string_view label, const Bounds& bounds) {
  return with_view(*impl_, label, [&bounds](detail::View& v) -> tl::expected<void, std::string> {
    GtkWidget* widget = GTK_WIDGET(v.web_view.get());
    auto place = placement_of(bounds);
    gtk_widget_set_margin_start(widget, place.x);
    gtk_widget_set_margin_top(widget, place.y);
    gtk_widget_set_size_request(widget, place.width, place.height);
    return {};
  });
}

tl::expected<void, std::string> App::load_url(std::string_view label, std::string_view url) {
  std::string text{url};
  return with_view(*impl_, label, [&text](detail::View& v) -> tl::expected<void, std::string> {
    if (v.tab && is_asset_url(text)) return tl::unexpected(std::string{"a tab cannot load the app's pages"});
    webkit_web_view_load_uri(v.web_view.get(), text.c_str());
    return {};
  });
}

tl::expected<void, std::string> App::reload(std::string_view label) {
  return with_view(*impl_, label, [](detail::View& v) -> tl::expected<void, std::string> {
    webkit_web_view_reload(v.web_view.get());
    return {};
  });
}

tl::expected<void, std::string> App::evaluate_script(std::string_view label, std::string_view script) {
  std::string text{script};
  return with_view(*impl_, label, [&text](detail::View& v) -> tl::expected<void, std::string> {
    webkit_web_view_evaluate_javascript(v.web_view.get(), text.c_str(), static_cast<gssize>(text.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

std::optional<std::string> App::current_url(std::string_view label) const {
  auto* view = impl_->view(label);
  if (!view) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(view->web_view.get());
  return std::string{uri ? uri : ""};
}

}  // namespace platform::webview
