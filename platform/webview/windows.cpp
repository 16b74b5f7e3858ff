// Toplevel windows: built from their declarations, their events, and the
// window operations other parts of the program use.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/webview/assets.hpp"
#include "platform/webview/detail/app_impl.hpp"
#include "platform/webview/detail/follower_load.hpp"
#include "platform/webview/detail/gui.hpp"
#include "platform/webview/detail/native.hpp"
#include "platform/webview/facility.hpp"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>

namespace platform::webview {

using detail::GPtr;
using detail::on_gui_thread;

namespace {

std::string missing_window(std::string_view label) { return fmt::format("window `{}` not found", label); }

void apply_css(GtkWidget* widget, const std::string& css) {
  auto provider = GPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

struct WindowCallbacks {
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    auto* window = static_cast<detail::Window*>(data);
    auto* core = static_cast<detail::AppCore*>(g_object_get_data(G_OBJECT(window->window), "brivane-core"));
    if (!core || !core->app) return FALSE;
    try {
      core->app->impl().window_event_of(*window, WindowEvent{WindowEventKind::close_requested, window->label});
    } catch (...) {
      g_warning("window event handler failed");
    }
    return FALSE;  // the window closes
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) noexcept {
    auto* window = static_cast<detail::Window*>(data);
    auto* core = static_cast<detail::AppCore*>(g_object_get_data(G_OBJECT(widget), "brivane-core"));
    if (!core || !core->app) return FALSE;
    try {
      int scale = gtk_widget_get_scale_factor(widget);
      int x = 0, y = 0, width = 0, height = 0;
      gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
      gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
      x *= scale, y *= scale, width *= scale, height *= scale;
      auto& impl = core->app->impl();
      if (x != window->last_x || y != window->last_y) {
        window->last_x = x, window->last_y = y;
        impl.queue_event(window->label, moved_event, fmt::format(R"({{"x":{},"y":{}}})", x, y));
        WindowEvent event{WindowEventKind::moved, window->label};
        event.x = x, event.y = y;
        impl.window_event_of(*window, event);
      }
      if (width != window->last_width || height != window->last_height) {
        window->last_width = width, window->last_height = height;
        WindowEvent event{WindowEventKind::resized, window->label};
        event.width = width, event.height = height;
        impl.window_event_of(*window, event);
      }
    } catch (...) {
      g_warning("window event handler failed");
    }
    return FALSE;
  }

  static gboolean on_focus(GtkWidget* widget, GdkEventFocus* focus, gpointer data) noexcept {
    auto* window = static_cast<detail::Window*>(data);
    auto* core = static_cast<detail::AppCore*>(g_object_get_data(G_OBJECT(widget), "brivane-core"));
    if (!core || !core->app) return FALSE;
    // The user is looking now: an attention request has done its work.
    if (focus->in) gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
    try {
      core->app->impl().window_event_of(
          *window, WindowEvent{focus->in ? WindowEventKind::focused : WindowEventKind::blurred, window->label});
    } catch (...) {
      g_warning("window event handler failed");
    }
    return FALSE;
  }

  static void on_destroy(GtkWidget* widget, gpointer data) noexcept {
    auto* window = static_cast<detail::Window*>(data);
    auto* core = static_cast<detail::AppCore*>(g_object_get_data(G_OBJECT(widget), "brivane-core"));
    g_signal_handlers_disconnect_by_data(widget, data);
    if (!core || !core->app) return;
    try {
      auto label = window->label;
      window->window = nullptr;
      core->app->impl().window_event_of(*window, WindowEvent{WindowEventKind::destroyed, label});
      core->app->impl().forget_window(label);
    } catch (...) {
      g_warning("window event handler failed");
    }
  }
};

// WebKit's view can leave part of a region the X server exposes (another
// window moved off it) unpainted, showing the window's background there until
// the page next changes that part. Drawing the whole window again puts the
// page back. A workaround for WebKitGTK's partial redraw, to go once an
// uncovered window shows its page again without it.
GdkFilterReturn on_native_event(GdkXEvent* native, GdkEvent*, gpointer top) noexcept {
  const auto* event = static_cast<const XEvent*>(native);
  // `count` is how many exposes of the same run follow: one redraw for all.
  if (event->type == Expose && event->xexpose.count == 0) gtk_widget_queue_draw(static_cast<GtkWidget*>(top));
  return GDK_FILTER_CONTINUE;
}

void redraw_whole_when_exposed(GtkWidget* top) {
  GdkWindow* native = gtk_widget_get_window(top);
  // The filter goes with the native window.
  if (native && GDK_IS_X11_WINDOW(native)) gdk_window_add_filter(native, on_native_event, top);
}

using Region = std::unique_ptr<cairo_region_t, decltype(&cairo_region_destroy)>;

Region region_of(const std::vector<IntRect>& rects) {
  Region region{cairo_region_create(), &cairo_region_destroy};
  for (const auto& r : rects) {
    cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region.get(), &rect);
  }
  return region;
}

// Without a compositor the X server shows a transparent window's pixels as
// they are, its transparent parts black; the window's bounding shape then
// keeps them off the screen. A compositor blends them, so it shows whole.
// Straight to the X server: GDK applies a toplevel's bounding shape through
// its own clip bookkeeping, only once it counts the window as viewable, so a
// window just shown would first appear whole.
void apply_uncomposited_shape(const detail::Window& window) {
  GdkWindow* native = window.window ? gtk_widget_get_window(window.window) : nullptr;
  if (!native || !GDK_IS_X11_WINDOW(native)) return;
  Display* display = GDK_WINDOW_XDISPLAY(native);
  ::Window xid = GDK_WINDOW_XID(native);
  if (!window.uncomposited_shape || gdk_screen_is_composited(gdk_window_get_screen(native))) {
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  // X counts device pixels, in 16 bits.
  const long scale = gdk_window_get_scale_factor(native);
  auto x16 = [scale](int v, long low, long high) { return std::clamp(v * scale, low, high); };
  std::vector<XRectangle> rects;
  for (const auto& r : *window.uncomposited_shape) {
    rects.push_back(XRectangle{static_cast<short>(x16(r.x, SHRT_MIN, SHRT_MAX)),
                               static_cast<short>(x16(r.y, SHRT_MIN, SHRT_MAX)),
                               static_cast<unsigned short>(x16(r.width, 0, USHRT_MAX)),
                               static_cast<unsigned short>(x16(r.height, 0, USHRT_MAX))});
  }
  XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                          Unsorted);
}

void on_composited_changed(GdkScreen*, gpointer window) noexcept {
  apply_uncomposited_shape(*static_cast<const detail::Window*>(window));
}

}  // namespace

void App::Impl::window_event_of(detail::Window& window, WindowEvent event) {
  if (window_event) window_event(*self, event);
  (void)window;
}

void App::Impl::forget_window(std::string_view label) {
  auto found = windows.find(label);
  if (found == windows.end()) return;
  // The views inside the window went with it.
  std::vector<std::uint64_t> gone;
  for (auto& [view_label, view] : views) {
    if (view->window_label == label) gone.push_back(view->id);
  }
  for (auto id : gone) forget_view(id);
  windows.erase(found);
}

tl::expected<void, std::string> App::Impl::create_window(const WindowDecl& decl) {
  if (windows.contains(decl.label)) return tl::unexpected(fmt::format("a window labelled `{}` exists", decl.label));
  auto window = std::make_unique<detail::Window>();
  window->label = decl.label;
  window->decl = decl;
  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window->window = top;
  g_object_set_data(G_OBJECT(top), "brivane-core", core.get());
  GtkWindow* gtk_window = GTK_WINDOW(top);
  gtk_widget_set_name(top, decl.label.c_str());
  gtk_window_set_title(gtk_window, decl.title.c_str());
  gtk_window_set_role(gtk_window, decl.label.c_str());
  gtk_window_set_default_size(gtk_window, decl.inner_size.width, decl.inner_size.height);
  gtk_window_set_resizable(gtk_window, decl.resizable);
  gtk_window_set_decorated(gtk_window, decl.decorations);
  gtk_window_set_deletable(gtk_window, decl.closable);
  gtk_window_set_keep_above(gtk_window, decl.always_on_top);
  if (decl.all_workspaces) gtk_window_stick(gtk_window);
  gtk_window_set_skip_taskbar_hint(gtk_window, decl.skip_taskbar);
  gtk_window_set_skip_pager_hint(gtk_window, decl.skip_taskbar);
  gtk_window_set_focus_on_map(gtk_window, decl.focused);
  gtk_window_set_accept_focus(gtk_window, decl.focusable);
  if (!context.icon_rgba.empty() && context.icon_size > 0 &&
      context.icon_rgba.size() == static_cast<std::size_t>(context.icon_size * context.icon_size * 4)) {
    auto bytes = g_bytes_new_static(context.icon_rgba.data(), context.icon_rgba.size());
    auto icon = GPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, context.icon_size,
                                                                 context.icon_size, context.icon_size * 4));
    g_bytes_unref(bytes);
    gtk_window_set_icon(gtk_window, icon.get());
  }

  GdkGeometry geometry{};
  int hints = 0;
  if (decl.min_size) {
    geometry.min_width = decl.min_size->width, geometry.min_height = decl.min_size->height;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (decl.max_size) {
    geometry.max_width = decl.max_size->width, geometry.max_height = decl.max_size->height;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

  if (decl.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(top);
    GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
    if (visual) gtk_widget_set_visual(top, visual);
    gtk_widget_set_app_paintable(top, TRUE);
    apply_css(top, "window { background-color: transparent; }");
    window->composited_watch = detail::SignalHandler{
        screen, g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), window.get())};
  } else if (decl.background) {
    apply_css(top, fmt::format("window {{ background-color: rgba({},{},{},{}); }}", decl.background->r,
                               decl.background->g, decl.background->b, decl.background->a / 255.0));
  }
  // Undecorated windows get no client-side shadow from GTK on X11, and a
  // decorated one draws the system's frame; `shadow` needs no call of its own.

  window->overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(top), window->overlay);
  if (!decl.resizable) gtk_widget_set_size_request(window->overlay, decl.inner_size.width, decl.inner_size.height);

  auto* raw = window.get();
  windows.emplace(decl.label, std::move(window));
  auto& view = create_app_view(*raw);
  gtk_container_add(GTK_CONTAINER(raw->overlay), GTK_WIDGET(view.web_view.get()));

  g_signal_connect(top, "delete-event", G_CALLBACK(WindowCallbacks::on_delete), raw);
  g_signal_connect(top, "configure-event", G_CALLBACK(WindowCallbacks::on_configure), raw);
  g_signal_connect(top, "focus-in-event", G_CALLBACK(WindowCallbacks::on_focus), raw);
  g_signal_connect(top, "focus-out-event", G_CALLBACK(WindowCallbacks::on_focus), raw);
  g_signal_connect(top, "destroy", G_CALLBACK(WindowCallbacks::on_destroy), raw);

  gtk_widget_show_all(raw->overlay);
  if (decl.visible) {
    gtk_widget_show(top);
  } else {
    // The hidden window exists with its native window, so its page loads and
    // runs and the window can be shown, moved or shaped before it is mapped.
    gtk_widget_realize(top);
  }
  redraw_whole_when_exposed(top);
  auto url = asset_url(decl.page);
  auto* leader = decl.load_after.empty() ? nullptr : this->view(decl.load_after);
  if (leader) {
    detail::load_after(leader->web_view.get(), core, decl.label, std::move(url));
  } else {
    webkit_web_view_load_uri(view.web_view.get(), url.c_str());
  }
  return {};
}

// ---- window operations ------------------------------------------------------

bool App::has_window(std::string_view label) const { return impl_->window(label) != nullptr; }

namespace {

template <class F>
tl::expected<void, std::string> with_window(App::Impl& d, std::string_view label, F work) {
  assert(on_gui_thread());
  auto* window = d.window(label);
  if (!window || !window->window) return tl::unexpected(missing_window(label));
  work(GTK_WINDOW(window->window));
  return {};
}

}  // namespace

tl::expected<void, std::string> App::show(std::string_view label) {
  return with_window(*impl_, label, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}

tl::expected<void, std::string> App::hide(std::string_view label) {
  return with_window(*impl_, label, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}

tl::expected<void, std::string> App::unminimize(std::string_view label) {
  return with_window(*impl_, label, [](GtkWindow* w) { gtk_window_deiconify(w); });
}

tl::expected<void, std::string> App::set_focus(std::string_view label) {
  return with_window(*impl_, label, [](GtkWindow* w) { gtk_window_present(w); });
}

tl::expected<void, std::string> App::request_attention(std::string_view label) {
  return with_window(*impl_, label, [](GtkWindow* w) { gtk_window_set_urgency_hint(w, TRUE); });
}

tl::expected<void, std::string> App::set_always_on_top(std::string_view label, bool on) {
  return with_window(*impl_, label, [on](GtkWindow* w) { gtk_window_set_keep_above(w, on); });
}

tl::expected<void, std::string> App::set_position(std::string_view label, int x, int y) {
  return with_window(*impl_, label, [x, y](GtkWindow* w) {
    int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
    gtk_window_move(w, x / scale, y / scale);
  });
}

tl::expected<void, std::string> App::begin_move_drag(std::string_view label) {
  return with_window(*impl_, label, [](GtkWindow* w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
  });
}

tl::expected<void, std::string> App::set_input_shape(std::string_view label, const std::vector<IntRect>& rects) {
  return with_window(*impl_, label, [&rects](GtkWindow* w) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w));
    if (native) gdk_window_input_shape_combine_region(native, region_of(rects).get(), 0, 0);
  });
}

tl::expected<void, std::string> App::set_uncomposited_shape(std::string_view label, std::vector<IntRect> rects) {
  assert(on_gui_thread());
  auto* window = impl_->window(label);
  if (!window || !window->window) return tl::unexpected(missing_window(label));
  window->uncomposited_shape = std::move(rects);
  apply_uncomposited_shape(*window);
  return {};
}

tl::expected<Size, std::string> App::inner_size(std::string_view label) const {
  assert(on_gui_thread());
  auto* window = impl_->window(label);
  if (!window || !window->window) return tl::unexpected(fmt::format("window `{}` not found", label));
  Size size;
  gtk_window_get_size(GTK_WINDOW(window->window), &size.width, &size.height);
  return size;
}

tl::expected<void, std::string> App::with_native(std::string_view label,
                                                 const std::function<void(const NativeView&)>& work) {
  assert(on_gui_thread());
  auto* view = impl_->view(label);
  if (!view) return tl::unexpected(fmt::format("web view `{}` not found", label));
  NativeView native;
  native.web_view = view->web_view.get();
  if (auto* window = impl_->window(view->window_label)) {
    native.window = window->window ? GTK_WINDOW(window->window) : nullptr;
    native.overlay = window->overlay ? GTK_OVERLAY(window->overlay) : nullptr;
  }
  work(native);
  return {};
}

}  // namespace platform::webview
