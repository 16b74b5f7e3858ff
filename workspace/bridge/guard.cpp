#include "workspace/bridge/guard.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/webview/app.hpp"

namespace computer_wayland {

tl::expected<bool, std::string> guard_through(const GuiPost& post, std::string kind,
                                              std::chrono::steady_clock::duration limit) {
  auto sender = std::make_shared<std::promise<bool>>();
  auto answer = sender->get_future();
  auto posted = post([sender, kind = std::move(kind)] {
    const bool own = kind == "point" ? pointer_on_app() : kind == "focus" ? focus_on_app() : true;
    // The waiter may have given up already: a late answer is simply lost.
    sender->set_value(own);
  });
  if (!posted) return tl::unexpected(posted.error());
  try {
    if (answer.wait_for(limit) != std::future_status::ready)
      return tl::unexpected(std::string{"the GUI thread did not answer the guard check in time"});
    return answer.get();
  } catch (const std::future_error& e) {
    return tl::unexpected(std::string{e.what()});
  }
}

tl::expected<bool, std::string> app_guard(const platform::webview::AppHandle& app, std::string kind) {
  return guard_through(
      [&app](std::function<void()> check) {
        return platform::webview::post_to_app(app, [check = std::move(check)](platform::webview::App&) { check(); });
      },
      std::move(kind));
}

bool pointer_on_app() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return true;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  if (!seat) return true;
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  if (!pointer) return true;
  // GDK answers only with windows of this process: another application's
  // window, or the bare desktop, gives nothing.
  return gdk_device_get_window_at_position(pointer, nullptr, nullptr) != nullptr;
}

bool focus_on_app() {
  GList* toplevels = gtk_window_list_toplevels();
  bool own = false;
  for (GList* entry = toplevels; entry && !own; entry = entry->next) {
    if (!GTK_IS_WINDOW(entry->data)) continue;
    auto* window = GTK_WINDOW(entry->data);
    own = gtk_window_is_active(window) ||
          (gtk_widget_is_visible(GTK_WIDGET(window)) && gtk_window_get_window_type(window) == GTK_WINDOW_POPUP);
  }
  g_list_free(toplevels);
  return own;
}

}  // namespace computer_wayland
