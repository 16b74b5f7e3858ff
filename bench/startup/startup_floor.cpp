// The start-up floor: the least a GTK 3 + WebKitGTK 4.1 program can do to show
// a page from its own scheme and answer one message from it. One undecorated
// 1440 x 900 window with the application's dark background, a web context
// with the scheme registered as secure, and an empty page that paints its
// background and sends one message through a script message handler with
// reply. The benchmark (bench_startup.py) times it against the application.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* scheme = "brivane";
constexpr const char* page_url = "brivane://app/index.html";
constexpr const char* handler = "floor";
// The marker colour is what the benchmark's screen watcher looks for.
constexpr const char* page =
    "<!doctype html><html style=\"background:#2e7d5b\"><head><meta charset=\"utf-8\"></head><body><script>"
    "window.webkit.messageHandlers.floor.postMessage('start');"
    "</script></body></html>";

void on_request(WebKitURISchemeRequest* request, gpointer) noexcept {
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(page, static_cast<gssize>(std::strlen(page)), nullptr);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(std::strlen(page)));
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) noexcept {
  g_autoptr(JSCValue) answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);

  g_autoptr(WebKitWebContext) context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, scheme, on_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), scheme);

  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #161616; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GdkRGBA background{0x16 / 255.0, 0x16 / 255.0, 0x16 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, page_url);

  gtk_main();
  return 0;
}
