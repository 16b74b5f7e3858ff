// A stand-in for the desktop portal service in tests: owns
// org.freedesktop.portal.Desktop on the session bus and serves the
// RemoteDesktop, ScreenCast and Session interfaces from skeletons generated
// from the portal's own interface descriptions. A JSON scenario sets what it
// answers; every method call is logged, typed, one line each. SIGUSR1 ends
// every open session from the portal's side (the user stopping the sharing).
//
//   fake_portal SCENARIO.json LOG
//
// Prints "ready" once it owns the name.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

extern "C" {
#include "xdp-portal.h"
}

namespace {

using Json = nlohmann::json;

struct Fake {
  Json scenario;
  FILE* log = nullptr;
  GDBusConnection* bus = nullptr;
  XdpRemoteDesktop* remote = nullptr;
  XdpScreenCast* screencast = nullptr;
  std::map<std::string, XdpSession*> sessions;  // open sessions by path
  std::map<std::string, int> calls;              // calls so far by method
  std::set<std::string> failed_once;
  int starts = 0;
  bool named = false;  // the portal's bus name is ours
};

// How long the portal waits for its bus name: a ceiling against a name that
// never comes, which would otherwise hold the test until ctest's timeout.
constexpr guint name_deadline_seconds = 30;

Fake fake;

bool in_list(const char* key, const std::string& name) {
  auto list = fake.scenario.find(key);
  if (list == fake.scenario.end() || !list->is_array()) return false;
  for (const auto& item : *list)
    if (item == name) return true;
  return false;
}

std::string sender_part(const char* sender) {
  std::string part = sender[0] == ':' ? sender + 1 : sender;
  for (char& c : part)
    if (c == '.') c = '_';
  return part;
}

std::string option_string(GVariant* options, const char* key) {
  const char* value = nullptr;
  if (!g_variant_lookup(options, key, "&s", &value)) return {};
  return value;
}

// Each argument printed with its type; option values in their order, the
// random handle tokens masked, session paths as SESSION.
std::string describe_call(GDBusMethodInvocation* invocation) {
  GVariant* parameters = g_dbus_method_invocation_get_parameters(invocation);
  std::string text = std::string(g_dbus_method_invocation_get_method_name(invocation)) + "(";
  for (gsize i = 0; i < g_variant_n_children(parameters); ++i) {
    if (i > 0) text += ", ";
    GVariant* child = g_variant_get_child_value(parameters, i);
    if (g_variant_is_of_type(child, G_VARIANT_TYPE_OBJECT_PATH) &&
        std::string(g_variant_get_string(child, nullptr)).find("/session/") != std::string::npos) {
      text += "SESSION";
    } else if (g_variant_is_of_type(child, G_VARIANT_TYPE_VARDICT)) {
      text += "{";
      GVariantIter iter;
      const char* key;
      GVariant* value;
      g_variant_iter_init(&iter, child);
      bool first = true;
      while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        std::string shown;
        if (std::string(key) == "handle_token" || std::string(key) == "session_handle_token") {
          shown = "TOKEN";
        } else {
          gchar* printed = g_variant_print(value, TRUE);
          shown = printed;
          g_free(printed);
        }
        text += fmt::format("{}{}: {}", first ? "" : ", ", key, shown);
        first = false;
        g_variant_unref(value);
      }
      text += "}";
    } else {
      gchar* printed = g_variant_print(child, TRUE);
      text += printed;
      g_free(printed);
    }
    g_variant_unref(child);
  }
  return text + ")";
}

gboolean log_call(GDBusInterfaceSkeleton*, GDBusMethodInvocation* invocation, gpointer) {
  std::fprintf(fake.log, "%s\n", describe_call(invocation).c_str());
  std::fflush(fake.log);
  ++fake.calls[g_dbus_method_invocation_get_method_name(invocation)];
  return TRUE;
}

// A refusal the scenario asked for: the first call of a method in "fail".
// The first call of a method in "end_on" finds the user ending the sharing
// just then: every session ends before the call is refused.
gboolean end_sessions(gpointer);

bool refuse_scripted(GDBusMethodInvocation* invocation) {
  std::string method = g_dbus_method_invocation_get_method_name(invocation);
  if (in_list("end_on", method) && !fake.failed_once.count("end " + method)) {
    fake.failed_once.insert("end " + method);
    end_sessions(nullptr);
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                               "Invalid session");
    return true;
  }
  if (!in_list("fail", method) || fake.failed_once.count(method)) return false;
  fake.failed_once.insert(method);
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                             ("scripted failure of " + method).c_str());
  return true;
}

bool refuse_closed(GDBusMethodInvocation* invocation, const char* session) {
  if (fake.sessions.count(session)) return false;
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                             "Invalid session");
  return true;
}

// Answers a request: its handle at once, then the Response on the request
// path, unless the scenario keeps this method silent.
void answer(GDBusMethodInvocation* invocation, GVariant* options, GVariant* results) {
  std::string method = g_dbus_method_invocation_get_method_name(invocation);
  const char* sender = g_dbus_method_invocation_get_sender(invocation);
  std::string path = fmt::format("/org/freedesktop/portal/desktop/request/{}/{}", sender_part(sender),
                                 option_string(options, "handle_token"));
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
  g_variant_ref_sink(results);
  if (!in_list("silent", method)) {
    guint32 code = fake.scenario["codes"].value(method, 0u);
    g_dbus_connection_emit_signal(fake.bus, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", code, results), nullptr);
  }
  g_variant_unref(results);
}

GVariant* empty_results() { return g_variant_new("a{sv}", nullptr); }

gboolean end_sessions(gpointer);

// Like the real service, the portal tells the session's owner that it closed,
// even when the owner asked for it.
gboolean on_close(XdpSession* session, GDBusMethodInvocation* invocation, gpointer) {
  for (auto it = fake.sessions.begin(); it != fake.sessions.end(); ++it) {
    if (it->second == session) {
      xdp_session_emit_closed(session, g_variant_new("a{sv}", nullptr));
      g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(session));
      fake.sessions.erase(it);
      xdp_session_complete_close(session, invocation);
      g_object_unref(session);
      return TRUE;
      break;
    }
  }
  xdp_session_complete_close(session, invocation);
  return TRUE;
}

gboolean on_create_session(XdpRemoteDesktop*, GDBusMethodInvocation* invocation, GVariant* options, gpointer) {
  const char* sender = g_dbus_method_invocation_get_sender(invocation);
  std::string path = fmt::format("/org/freedesktop/portal/desktop/session/{}/{}", sender_part(sender),
                                 option_string(options, "session_handle_token"));
  XdpSession* session = xdp_session_skeleton_new();
  xdp_session_set_version(session, 1);
  g_signal_connect(session, "handle-close", G_CALLBACK(on_close), nullptr);
  g_signal_connect(session, "g-authorize-method", G_CALLBACK(log_call), nullptr);
  g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(session), fake.bus, path.c_str(), nullptr);
  fake.sessions[path] = session;
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  bool as_string = fake.scenario.value("session_handle", std::string("s")) == "s";
  g_variant_builder_add(&results, "{sv}", "session_handle",
                        as_string ? g_variant_new_string(path.c_str()) : g_variant_new_object_path(path.c_str()));
  answer(invocation, options, g_variant_builder_end(&results));
  return TRUE;
}

gboolean on_select_devices(XdpRemoteDesktop*, GDBusMethodInvocation* invocation, const char*, GVariant* options,
                           gpointer) {
  answer(invocation, options, empty_results());
  return TRUE;
}

gboolean on_select_sources(XdpScreenCast*, GDBusMethodInvocation* invocation, const char*, GVariant* options,
                           gpointer) {
  answer(invocation, options, empty_results());
  return TRUE;
}

gboolean on_start(XdpRemoteDesktop*, GDBusMethodInvocation* invocation, const char*, const char*, GVariant* options,
                  gpointer) {
  ++fake.starts;
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  const Json devices = fake.scenario.value("devices", Json(3));
  if (devices.is_number()) g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(devices.get<guint32>()));
  const Json streams = fake.scenario.value("streams", Json::parse(R"([{"node":42,"size":[1920,1080]}])"));
  if (streams.is_array()) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(ua{sv})"));
    for (const auto& stream : streams) {
      GVariantBuilder properties;
      g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
      if (stream.contains("size")) {
        g_variant_builder_add(&properties, "{sv}", "size",
                              g_variant_new("(ii)", stream["size"][0].get<gint32>(), stream["size"][1].get<gint32>()));
      }
      g_variant_builder_add(&list, "(u@a{sv})", stream.value("node", 0u), g_variant_builder_end(&properties));
    }
    g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&list));
  }
  const Json token = fake.scenario.value("restore_token", Json("token-{}"));
  if (token.is_string()) {
    auto text = fmt::format(fmt::runtime(token.get<std::string>()), fake.starts);
    g_variant_builder_add(&results, "{sv}", "restore_token", g_variant_new_string(text.c_str()));
  }
  answer(invocation, options, g_variant_builder_end(&results));
  return TRUE;
}

// The Notify* calls all take the session first.
gboolean on_notify(GDBusInterfaceSkeleton*, GDBusMethodInvocation* invocation, gpointer) {
  const char* session = nullptr;
  g_variant_get_child(g_dbus_method_invocation_get_parameters(invocation), 0, "&o", &session);
  if (refuse_closed(invocation, session) || refuse_scripted(invocation)) return TRUE;
  g_dbus_method_invocation_return_value(invocation, nullptr);
  return TRUE;
}

gboolean on_open_pipewire_remote(XdpScreenCast* screencast, GDBusMethodInvocation* invocation, GUnixFDList*,
                                 const char* session, GVariant*, gpointer) {
  if (refuse_closed(invocation, session) || refuse_scripted(invocation)) return TRUE;
  int pair[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  GUnixFDList* list = g_unix_fd_list_new();
  gint index = g_unix_fd_list_append(list, pair[0], nullptr);
  ::close(pair[0]);
  // The far end stays open for the fake's life, like a PipeWire daemon's.
  xdp_screen_cast_complete_open_pipewire_remote(screencast, invocation, list, g_variant_new_handle(index));
  g_object_unref(list);
  return TRUE;
}

gboolean end_sessions(gpointer) {
  for (auto& [path, session] : fake.sessions) {
    xdp_session_emit_closed(session, g_variant_new("a{sv}", nullptr));
    g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(session));
    g_object_unref(session);
  }
  fake.sessions.clear();
  std::fprintf(fake.log, "-- sessions ended by the portal\n");
  std::fflush(fake.log);
  return G_SOURCE_CONTINUE;
}

void export_interfaces() {
  const Json interfaces = fake.scenario.value("interfaces", Json::parse(R"(["RemoteDesktop","ScreenCast"])"));
  const char* path = "/org/freedesktop/portal/desktop";
  auto wanted = [&](const char* name) {
    for (const auto& item : interfaces)
      if (item == name) return true;
    return false;
  };
  if (wanted("RemoteDesktop")) {
    fake.remote = xdp_remote_desktop_skeleton_new();
    xdp_remote_desktop_set_version(fake.remote, 2);
    xdp_remote_desktop_set_available_device_types(fake.remote, fake.scenario.value("device_types", 3u));
    g_signal_connect(fake.remote, "g-authorize-method", G_CALLBACK(log_call), nullptr);
    g_signal_connect(fake.remote, "handle-create-session", G_CALLBACK(on_create_session), nullptr);
    g_signal_connect(fake.remote, "handle-select-devices", G_CALLBACK(on_select_devices), nullptr);
    g_signal_connect(fake.remote, "handle-start", G_CALLBACK(on_start), nullptr);
    // Each Notify* handler has its own argument list; the invocation holds them all.
    for (const char* name : {"handle-notify-pointer-motion-absolute", "handle-notify-pointer-button",
                             "handle-notify-keyboard-keysym", "handle-notify-pointer-axis-discrete"}) {
      g_signal_connect_data(fake.remote, name, G_CALLBACK(+[](GDBusInterfaceSkeleton* object,
                                                              GDBusMethodInvocation* invocation) -> gboolean {
                              return on_notify(object, invocation, nullptr);
                            }),
                            nullptr, nullptr, G_CONNECT_DEFAULT);
    }
    g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(fake.remote), fake.bus, path, nullptr);
  }
  if (wanted("ScreenCast")) {
    fake.screencast = xdp_screen_cast_skeleton_new();
    xdp_screen_cast_set_version(fake.screencast, 4);
    g_signal_connect(fake.screencast, "g-authorize-method", G_CALLBACK(log_call), nullptr);
    g_signal_connect(fake.screencast, "handle-select-sources", G_CALLBACK(on_select_sources), nullptr);
    g_signal_connect(fake.screencast, "handle-open-pipewire-remote", G_CALLBACK(on_open_pipewire_remote), nullptr);
    g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(fake.screencast), fake.bus, path, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fake_portal SCENARIO.json LOG\n");
    return 2;
  }
  std::ifstream scenario(argv[1]);
  fake.scenario = Json::parse(scenario, nullptr, false);
  if (!fake.scenario.is_object()) {
    std::fprintf(stderr, "fake_portal: the scenario is not a JSON object\n");
    return 2;
  }
  if (!fake.scenario.contains("codes")) fake.scenario["codes"] = Json::object();
  fake.log = std::fopen(argv[2], "a");
  GError* error = nullptr;
  fake.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (fake.bus == nullptr) {
    std::fprintf(stderr, "fake_portal: %s\n", error->message);
    return 1;
  }
  export_interfaces();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGUSR1, end_sessions, nullptr);
  g_unix_signal_add(SIGTERM, [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  }, loop);
  g_bus_own_name_on_connection(
      fake.bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) {
        fake.named = true;
        std::printf("ready\n");
        std::fflush(stdout);
      },
      // A portal of the test before may still hold the name until the bus
      // sees it gone: the request then waits in the queue, and the name comes
      // to this one next. Only a lost connection ends it.
      [](GDBusConnection* connection, const gchar*, gpointer data) {
        if (connection == nullptr || g_dbus_connection_is_closed(connection)) {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
        }
      },
      loop, nullptr);
  g_timeout_add_seconds(name_deadline_seconds, [](gpointer) -> gboolean {
    if (fake.named) return G_SOURCE_REMOVE;
    std::fprintf(stderr, "fake_portal: the bus name org.freedesktop.portal.Desktop did not come within %u seconds\n",
                 name_deadline_seconds);
    std::exit(1);
  }, nullptr);
  g_main_loop_run(loop);
  return 0;
}
