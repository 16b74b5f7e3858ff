// The built-in commands (facility.hpp lists them): app queries, events, the
// calling page's own window, the file dialog and the opener.
#include <gio/gio.h>

#include <cmath>

#include <fmt/format.h>

#include "platform/webview/detail/app_impl.hpp"
#include "platform/webview/facility.hpp"
#include "platform/webview/file_dialog.hpp"

namespace platform::webview {

using detail::GErrorPtr;
using detail::GPtr;
using detail::GStr;
using json::Json;

namespace {

// Argument errors read like the program's own commands' errors.
struct ArgError {
  std::string text;
};

std::string missing_key(std::string_view name, std::string_view key) {
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, name, name, key);
}

std::string text_arg(const Json& args, std::string_view name, const char* key) {
  if (!args.is_object() || !args.contains(key)) throw ArgError{missing_key(name, key)};
  const auto& value = args.at(key);
  if (!value.is_string()) {
    throw ArgError{fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected a string", key, name,
                               value.type_name())};
  }
  return value.get<std::string>();
}

double number_arg(const Json& args, std::string_view name, const char* key) {
  if (!args.is_object() || !args.contains(key)) throw ArgError{missing_key(name, key)};
  const auto& value = args.at(key);
  if (!value.is_number()) {
    throw ArgError{fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected a number", key, name,
                               value.type_name())};
  }
  return value.get<double>();
}

Json monitor_json(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"position", {{"x", area.x * scale}, {"y", area.y * scale}}},
              {"size", {{"width", area.width * scale}, {"height", area.height * scale}}},
              {"scaleFactor", scale}};
}

bool has_state(GtkWidget* window, GdkWindowState state) {
  GdkWindow* native = gtk_widget_get_window(window);
  return native && (gdk_window_get_state(native) & state) != 0;
}

// ---- the file dialog -----------------------------------------------------------

struct DialogCall {
  Responder responder;
  bool multiple = false;
};

void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) noexcept {
  std::unique_ptr<DialogCall> call{static_cast<DialogCall*>(data)};
  try {
    if (response != GTK_RESPONSE_ACCEPT) {
      call->responder.resolve(nullptr);
    } else if (call->multiple) {
      Json paths = Json::array();
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* item = files; item; item = item->next) {
        paths.push_back(static_cast<const char*>(item->data));
        g_free(item->data);
      }
      g_slist_free(files);
      call->responder.resolve(JsonText::raw(paths.dump(-1, ' ', false, Json::error_handler_t::replace)));
    } else {
      GStr file{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))};
      Json path = file ? Json(file.get()) : Json(nullptr);
      call->responder.resolve(JsonText::raw(path.dump(-1, ' ', false, Json::error_handler_t::replace)));
    }
  } catch (const std::exception& e) {
    call->responder.reject(e.what());
  }
  g_object_unref(dialog);  // the reference taken when the dialog was shown
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& wanted : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const auto& extension : wanted.extensions) {
      gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// A save dialog starts in the default path's folder with its name typed in;
// only a file that exists can be selected as a whole.
void start_at(GtkFileChooser* chooser, FileDialogKind kind, const std::string& start) {
  if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, start.c_str());
    return;
  }
  if (kind == FileDialogKind::open || g_file_test(start.c_str(), G_FILE_TEST_EXISTS)) {
    gtk_file_chooser_set_filename(chooser, start.c_str());
    return;
  }
  GStr folder{g_path_get_dirname(start.c_str())};
  GStr name{g_path_get_basename(start.c_str())};
  if (g_path_is_absolute(start.c_str()) && g_file_test(folder.get(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, folder.get());
  }
  gtk_file_chooser_set_current_name(chooser, name.get());
}

void show_file_dialog(GtkWindow* parent, FileDialogKind kind, std::string_view command, const Json& args,
                      const Responder& responder) {
  auto request = file_dialog_request(kind, command, args);
  if (!request) return responder.reject(request.error());
  auto action = kind == FileDialogKind::save ? GTK_FILE_CHOOSER_ACTION_SAVE
                : request->directory         ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                             : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request->title.c_str(), parent, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  auto call = std::make_unique<DialogCall>(DialogCall{responder, request->multiple});
  gtk_file_chooser_set_select_multiple(chooser, request->multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, kind == FileDialogKind::save);
  add_filters(chooser, request->filters);
  if (request->default_path) start_at(chooser, kind, *request->default_path);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), call.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// ---- revealing a file ----------------------------------------------------------

struct RevealCall {
  Responder responder;
  std::string path;
};

void open_parent_folder(const RevealCall& call) {
  GPtr<GFile> file = GPtr<GFile>::adopt(g_file_new_for_path(call.path.c_str()));
  GPtr<GFile> parent = GPtr<GFile>::adopt(g_file_get_parent(file.get()));
  GStr uri{g_file_get_uri(parent ? parent.get() : file.get())};
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, error.out())) {
    call.responder.reject(error.message());
    return;
  }
  call.responder.resolve(nullptr);
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<RevealCall> call{static_cast<RevealCall*>(data)};
  try {
    GErrorPtr error;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
    if (reply) {
      g_variant_unref(reply);
      call->responder.resolve(nullptr);
      return;
    }
    // No file manager answers the standard interface: show the folder instead.
    open_parent_folder(*call);
  } catch (const std::exception& e) {
    call->responder.reject(e.what());
  }
}

void reveal_item(const std::string& path, const Responder& responder) {
  if (!g_path_is_absolute(path.c_str())) {
    responder.reject(fmt::format("`path` {} is not absolute", path));
    return;
  }
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    responder.reject(fmt::format("{} does not exist", path));
    return;
  }
  auto call = std::make_unique<RevealCall>(RevealCall{responder, path});
  GErrorPtr error;
  GPtr<GDBusConnection> bus = GPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) {
    open_parent_folder(*call);
    return;
  }
  GPtr<GFile> file = GPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
  GStr uri{g_file_get_uri(file.get())};
  const gchar* uris[] = {uri.get(), nullptr};
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items, call.release());
}

}  // namespace

void App::Impl::open_url(const std::string& url, const Responder& responder) {
  if (!opener_allows(context.opener_scope, url)) {
    responder.reject(fmt::format("Not allowed to open {}: only http, https, mailto and tel addresses open.", url));
    return;
  }
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out())) {
    responder.reject(error.message());
    return;
  }
  responder.resolve(nullptr);
}

void App::Impl::run_facility(detail::View& view, const std::string& name, const Json& args,
                             const Responder& responder) {
  try {
    auto resolve = [&](const Json& value) {
      responder.resolve(JsonText::raw(value.dump(-1, ' ', false, Json::error_handler_t::replace)));
    };
    // App queries and events.
    if (name == "plugin:app|name") return resolve(context.product.name);
    if (name == "plugin:app|version") return resolve(context.product.version);
    if (name == "plugin:app|identifier") return resolve(context.product.identifier);
    if (name == "plugin:event|listen") {
      ++view.listening[text_arg(args, name, "event")];
      return resolve(nullptr);
    }
    if (name == "plugin:event|unlisten") {
      auto found = view.listening.find(text_arg(args, name, "event"));
      if (found != view.listening.end() && --found->second <= 0) view.listening.erase(found);
      return resolve(nullptr);
    }
    if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
      std::string target = name == "plugin:event|emit_to" ? text_arg(args, name, "target") : std::string{};
      auto event = text_arg(args, name, "event");
      Json payload = args.contains("payload") ? args.at("payload") : Json(nullptr);
      // The source is the calling view's own label, never anything the page
      // says, so a listener can trust it.
      queue_event(target, event, payload.dump(-1, ' ', false, Json::error_handler_t::replace), view.label);
      return resolve(nullptr);
    }
    if (name == "plugin:opener|open_url") return open_url(text_arg(args, name, "url"), responder);
    if (name == "plugin:opener|reveal_item_in_dir") return reveal_item(text_arg(args, name, "path"), responder);

    // The calling page's own window.
    auto* own = window(view.window_label);
    if (!own || !own->window) return responder.reject(fmt::format("window `{}` not found", view.window_label));
    GtkWidget* widget = own->window;
    GtkWindow* gtk_window = GTK_WINDOW(widget);
    int scale = std::max(1, gtk_widget_get_scale_factor(widget));
    if (name == "plugin:dialog|open") return show_file_dialog(gtk_window, FileDialogKind::open, name, args, responder);
    if (name == "plugin:dialog|save") return show_file_dialog(gtk_window, FileDialogKind::save, name, args, responder);
    if (name == "plugin:window|close") {
      gtk_window_close(gtk_window);
      return resolve(nullptr);
    }
    if (name == "plugin:window|minimize") {
      gtk_window_iconify(gtk_window);
      return resolve(nullptr);
    }
    if (name == "plugin:window|toggle_maximize" || name == "plugin:window|internal_toggle_maximize") {
      if (gtk_window_is_maximized(gtk_window)) {
        gtk_window_unmaximize(gtk_window);
      } else {
        gtk_window_maximize(gtk_window);
      }
      return resolve(nullptr);
    }
    if (name == "plugin:window|start_dragging") {
      auto done = self->begin_move_drag(own->label);
      return done ? resolve(nullptr) : responder.reject(done.error());
    }
    if (name == "plugin:window|set_position") {
      double x = number_arg(args, name, "x");
      double y = number_arg(args, name, "y");
      if (!std::isfinite(x) || !std::isfinite(y)) return responder.reject("`x` and `y` must be finite numbers");
      auto done = self->set_position(own->label, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
      return done ? resolve(nullptr) : responder.reject(done.error());
    }
    if (name == "plugin:window|outer_position" || name == "plugin:window|inner_position") {
      int x = 0, y = 0;
      GdkWindow* native = gtk_widget_get_window(widget);
      if (native && name == "plugin:window|outer_position") {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(native, &frame);
        x = frame.x, y = frame.y;
      } else if (native) {
        gdk_window_get_origin(native, &x, &y);
      }
      return resolve(Json{{"x", x * scale}, {"y", y * scale}});
    }
    if (name == "plugin:window|outer_size" || name == "plugin:window|inner_size") {
      int width = 0, height = 0;
      GdkWindow* native = gtk_widget_get_window(widget);
      if (native && name == "plugin:window|outer_size") {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(native, &frame);
        width = frame.width, height = frame.height;
      } else {
        gtk_window_get_size(gtk_window, &width, &height);
      }
      return resolve(Json{{"width", width * scale}, {"height", height * scale}});
    }
    if (name == "plugin:window|scale_factor") return resolve(scale);
    if (name == "plugin:window|available_monitors" || name == "plugin:window|primary_monitor") {
      GdkDisplay* display = gtk_widget_get_display(widget);
      if (name == "plugin:window|primary_monitor") {
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
        return resolve(primary ? monitor_json(primary) : Json(nullptr));
      }
      Json monitors = Json::array();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      }
      return resolve(monitors);
    }
    if (name == "plugin:window|is_maximized") return resolve(static_cast<bool>(gtk_window_is_maximized(gtk_window)));
    if (name == "plugin:window|is_minimized") return resolve(has_state(widget, GDK_WINDOW_STATE_ICONIFIED));
    if (name == "plugin:window|is_visible") return resolve(static_cast<bool>(gtk_widget_get_visible(widget)));
    if (name == "plugin:window|is_focused") return resolve(static_cast<bool>(gtk_window_is_active(gtk_window)));
    if (name == "plugin:window|is_decorated") return resolve(static_cast<bool>(gtk_window_get_decorated(gtk_window)));
    if (name == "plugin:window|title") {
      const char* title = gtk_window_get_title(gtk_window);
      return resolve(title ? title : "");
    }
    responder.reject(detail::not_found_text(name));
  } catch (const ArgError& e) {
    responder.reject(e.text);
  }
}

}  // namespace platform::webview
