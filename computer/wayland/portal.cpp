#include "computer/wayland/portal.hpp"

#include <fmt/format.h>
#include <gio/gunixfdlist.h>

#include <utility>

#include "computer/wayland/token.hpp"

namespace computer_wayland {
namespace {

constexpr const char* bus_name = "org.freedesktop.portal.Desktop";
constexpr const char* desktop_path = "/org/freedesktop/portal/desktop";
constexpr const char* remote_desktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* screen_cast = "org.freedesktop.portal.ScreenCast";
constexpr const char* session_interface = "org.freedesktop.portal.Session";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
constexpr int no_timeout = G_MAXINT;

PortalError other(std::string text) { return {PortalError::Kind::other, std::move(text)}; }

PortalError from_gerror(const GError* error) {
  if (error == nullptr) return other("unknown error");
  if (g_dbus_error_is_remote_error(error)) {
    gchar* name = g_dbus_error_get_remote_error(error);
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    std::string text = fmt::format("{}: {}", name, copy->message);
    g_error_free(copy);
    g_free(name);
    return other(std::move(text));
  }
  return other(error->message);
}

std::string sender_part(GDBusConnection* bus) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return sender;
}

// Within the portal's rules for tokens: letters, digits and underscores.
std::string fresh_token() { return fmt::format("brivane_{:08x}{:08x}", g_random_int(), g_random_int()); }

// --- one D-Bus method call, on the worker --------------------------------

using Reply = tl::expected<Variant, PortalError>;

void on_call_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto* done = static_cast<std::function<void(Reply, GUnixFDList*)>*>(data);
  GError* error = nullptr;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, &error);
  try {
    if (reply == nullptr) {
      (*done)(tl::unexpected(from_gerror(error)), nullptr);
    } else {
      (*done)(Variant::take(reply), fds);
    }
  } catch (...) {
  }
  if (error != nullptr) g_error_free(error);
  if (fds != nullptr) g_object_unref(fds);
  delete done;
}

void call_async(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* args,
                const GVariantType* reply_type, std::function<void(Reply, GUnixFDList*)> done) {
  g_dbus_connection_call_with_unix_fd_list(bus, bus_name, path, interface, method, args, reply_type,
                                           G_DBUS_CALL_FLAGS_NONE, no_timeout, nullptr, nullptr, on_call_reply,
                                           new std::function<void(Reply, GUnixFDList*)>(std::move(done)));
}

// Runs `start` on the worker with a way to answer once; the caller blocks.
template <class T>
T on_worker(Runtime& runtime, std::function<void(std::function<void(T)>)> start) {
  return runtime.block_on<T>([start = std::move(start)](std::shared_ptr<std::promise<T>> promise) {
    start([promise](T value) { promise->set_value(std::move(value)); });
  });
}

// --- a portal request: the call and its Response signal --------------------

struct RequestOp {
  GPtr<GDBusConnection> bus;
  std::string method;
  guint subscription = 0;
  GSource* timer = nullptr;
  gulong closed_handler = 0;
  bool finished = false;
  std::function<void(tl::expected<Response, PortalError>)> done;

  void finish(tl::expected<Response, PortalError> outcome) {
    if (finished) return;
    finished = true;
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    subscription = 0;
    if (timer != nullptr) {
      g_source_destroy(timer);
      g_source_unref(timer);
      timer = nullptr;
    }
    if (closed_handler != 0) g_signal_handler_disconnect(bus.get(), closed_handler);
    closed_handler = 0;
    auto callback = std::move(done);
    callback(std::move(outcome));
  }
};

using OpRef = std::shared_ptr<RequestOp>;

void free_op(gpointer data) noexcept { delete static_cast<OpRef*>(data); }

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) noexcept {
  auto op = *static_cast<OpRef*>(data);
  auto response = read_response(parameters);
  if (!response) return;
  try {
    op->finish(std::move(*response));
  } catch (...) {
  }
}

void on_bus_closed(GDBusConnection*, gboolean, GError*, gpointer data) noexcept {
  auto op = *static_cast<OpRef*>(data);
  try {
    op->finish(tl::unexpected(other("the session bus connection closed before the portal answered")));
  } catch (...) {
  }
}

void subscribe_response(const OpRef& op, const std::string& path) {
  if (op->subscription != 0) g_dbus_connection_signal_unsubscribe(op->bus.get(), op->subscription);
  op->subscription =
      g_dbus_connection_signal_subscribe(op->bus.get(), bus_name, request_interface, "Response", path.c_str(), nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_response, new OpRef(op), free_op);
}

std::string seconds_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{}", limit.count() / 1000);
  return fmt::format("{}", static_cast<double>(limit.count()) / 1000.0);
}

// `args` carries "handle_token" = `token` in its options. The Response is
// subscribed to before the call, so a quick portal cannot answer unheard.
tl::expected<Response, PortalError> request(Runtime& runtime, const Proxy& proxy, const char* method, GVariant* args,
                                            const std::string& token, std::chrono::milliseconds limit) {
  GVariant* owned = g_variant_ref_sink(args);
  auto outcome = on_worker<tl::expected<Response, PortalError>>(
      runtime, [&](std::function<void(tl::expected<Response, PortalError>)> done) {
        auto op = std::make_shared<RequestOp>();
        op->bus = proxy.bus;
        op->method = method;
        op->done = std::move(done);
        std::string path = fmt::format("{}/request/{}/{}", desktop_path, sender_part(proxy.bus.get()), token);
        subscribe_response(op, path);
        if (limit.count() > 0) {
          op->timer = g_timeout_source_new(static_cast<guint>(limit.count()));
          auto text = fmt::format("the portal did not answer {} within {} seconds", method, seconds_text(limit));
          struct Timeout {
            OpRef op;
            std::string text;
          };
          g_source_set_callback(
              op->timer,
              [](gpointer data) noexcept -> gboolean {
                auto* timeout = static_cast<Timeout*>(data);
                try {
                  timeout->op->finish(tl::unexpected(other(timeout->text)));
                } catch (...) {
                }
                return G_SOURCE_REMOVE;
              },
              new Timeout{op, text}, [](gpointer data) noexcept { delete static_cast<Timeout*>(data); });
          g_source_attach(op->timer, g_main_context_get_thread_default());
        }
        op->closed_handler = g_signal_connect_data(
            op->bus.get(), "closed", G_CALLBACK(on_bus_closed), new OpRef(op),
            [](gpointer data, GClosure*) noexcept { free_op(data); }, G_CONNECT_DEFAULT);
        call_async(op->bus.get(), desktop_path, proxy.interface.c_str(), method, owned, G_VARIANT_TYPE("(o)"),
                   [op, path](Reply reply, GUnixFDList*) {
                     if (!reply) return op->finish(tl::unexpected(reply.error()));
                     const gchar* handle = nullptr;
                     g_variant_get(reply->get(), "(&o)", &handle);
                     // Older portals name another request object than the
                     // one the token foretells.
                     if (!op->finished && path != handle) subscribe_response(op, handle);
                   });
      });
  g_variant_unref(owned);
  return outcome;
}

// --- proxies ---------------------------------------------------------------

tl::expected<Variant, PortalError> get_property(Runtime& runtime, const char* interface, const char* name,
                                                GPtr<GDBusConnection>* bus_out) {
  return on_worker<tl::expected<Variant, PortalError>>(
      runtime, [&](std::function<void(tl::expected<Variant, PortalError>)> done) {
        auto bus = runtime.bus();
        if (!bus) return done(tl::unexpected(other(bus.error())));
        if (bus_out != nullptr) *bus_out = GPtr<GDBusConnection>::ref(*bus);
        std::string iface = interface;
        call_async(*bus, desktop_path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name),
                   G_VARIANT_TYPE("(v)"), [done, iface](Reply reply, GUnixFDList*) {
                     if (!reply) return done(tl::unexpected(reply.error()));
                     GVariant* inner = nullptr;
                     g_variant_get(reply->get(), "(v)", &inner);
                     done(Variant::take(inner));
                   });
      });
}

bool names_missing_interface(const PortalError& error, const char* interface) {
  constexpr std::string_view invalid_args = "org.freedesktop.DBus.Error.InvalidArgs: ";
  return error.text.rfind(invalid_args, 0) == 0 && error.text.find(interface) != std::string::npos;
}

tl::expected<Proxy, PortalError> make_proxy(Runtime& runtime, const char* interface) {
  GPtr<GDBusConnection> bus;
  auto version = get_property(runtime, interface, "version", &bus);
  if (!version) {
    if (names_missing_interface(version.error(), interface)) {
      return tl::unexpected(PortalError{PortalError::Kind::no_interface, version.error().text});
    }
    return tl::unexpected(version.error());
  }
  return Proxy{std::move(bus), interface};
}

GVariant* options(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, value] : entries) g_variant_builder_add(&builder, "{sv}", key, value);
  return g_variant_builder_end(&builder);
}

}  // namespace

std::string fail(const PortalError& error) { return error.text; }
std::string fail(const std::error_code& error) { return error.message(); }

Result<PortalSession> open_session(Runtime& runtime, const std::optional<std::string>& restore_token,
                                   std::chrono::milliseconds limit) {
  auto remote = make_proxy(runtime, remote_desktop);
  if (!remote) return tl::unexpected(describe(remote.error()));
  auto screencast = make_proxy(runtime, screen_cast);
  if (!screencast) return tl::unexpected(describe(screencast.error()));

  auto token = fresh_token();
  auto created = request(
      runtime, *remote, "CreateSession",
      g_variant_new("(@a{sv})", options({{"handle_token", g_variant_new_string(token.c_str())},
                                         {"session_handle_token", g_variant_new_string(fresh_token().c_str())}})),
      token, limit);
  if (!created) return tl::unexpected(describe(created.error()));
  auto handle = created_session(*created);
  if (!handle) return tl::unexpected(handle.error());
  auto session = std::make_shared<const SessionObject>(SessionObject{remote->bus, std::move(*handle)});
  auto give_up = [&](std::string text) -> Result<PortalSession> {
    close_session(runtime, *session);
    return tl::unexpected(std::move(text));
  };
  const gchar* session_path = session->path.c_str();

  token = fresh_token();
  GVariant* device_options;
  if (restore_token) {
    device_options = options({{"handle_token", g_variant_new_string(token.c_str())},
                              {"types", g_variant_new_uint32(keyboard | pointer)},
                              {"restore_token", g_variant_new_string(restore_token->c_str())},
                              {"persist_mode", g_variant_new_uint32(2)}});
  } else {
    device_options = options({{"handle_token", g_variant_new_string(token.c_str())},
                              {"types", g_variant_new_uint32(keyboard | pointer)},
                              {"persist_mode", g_variant_new_uint32(2)}});
  }
  auto devices = request(runtime, *remote, "SelectDevices", g_variant_new("(o@a{sv})", session_path, device_options),
                         token, limit);
  if (!devices) return give_up(describe(devices.error()));

  token = fresh_token();
  auto sources = request(runtime, *screencast, "SelectSources",
                         g_variant_new("(o@a{sv})", session_path,
                                       options({{"handle_token", g_variant_new_string(token.c_str())},
                                                {"types", g_variant_new_uint32(1)},
                                                {"multiple", g_variant_new_boolean(FALSE)},
                                                {"cursor_mode", g_variant_new_uint32(1)},
                                                {"persist_mode", g_variant_new_uint32(0)}})),
                         token, limit);
  if (!sources) return give_up(describe(sources.error()));

  token = fresh_token();
  auto started = request(
      runtime, *remote, "Start",
      g_variant_new("(os@a{sv})", session_path, "", options({{"handle_token", g_variant_new_string(token.c_str())}})),
      token, std::chrono::milliseconds::zero());
  if (!started) return give_up(describe(started.error()));
  auto outcome = started_session(*started);
  if (!outcome) return give_up(outcome.error());
  if (outcome->restore_token) save_token(*outcome->restore_token);
  return PortalSession{std::move(*remote), std::move(*screencast), std::move(session), outcome->size, outcome->node};
}

void close_session(Runtime& runtime, const SessionObject& session) {
  on_worker<bool>(runtime, [&](std::function<void(bool)> done) {
    call_async(session.bus.get(), session.path.c_str(), session_interface, "Close", nullptr, nullptr,
               [done](Reply, GUnixFDList*) { done(true); });
  });
}

Result<bool> portal_ready(Runtime& runtime) {
  auto remote = make_proxy(runtime, remote_desktop);
  if (!remote) return tl::unexpected(describe(remote.error()));
  auto types = get_property(runtime, remote_desktop, "AvailableDeviceTypes", nullptr);
  if (!types) return tl::unexpected(describe(types.error()));
  return devices_offered(types->get());
}

Result<void> request_permission(std::chrono::milliseconds limit) {
  auto made = runtime();
  if (!made) return tl::unexpected(made.error());
  auto session = open_session(**made, std::nullopt, limit);
  if (!session) return tl::unexpected(session.error());
  close_session(**made, *session->session);
  return {};
}

tl::expected<void, PortalError> call(Runtime& runtime, const Proxy& proxy, const char* method, GVariant* args) {
  GVariant* owned = g_variant_ref_sink(args);
  auto outcome = on_worker<tl::expected<void, PortalError>>(
      runtime, [&](std::function<void(tl::expected<void, PortalError>)> done) {
        call_async(proxy.bus.get(), desktop_path, proxy.interface.c_str(), method, owned, nullptr,
                   [done](Reply reply, GUnixFDList*) {
                     if (!reply) return done(tl::unexpected(reply.error()));
                     done({});
                   });
      });
  g_variant_unref(owned);
  return outcome;
}

tl::expected<int, PortalError> open_pipewire_remote(Runtime& runtime, const PortalSession& session) {
  return on_worker<tl::expected<int, PortalError>>(
      runtime, [&](std::function<void(tl::expected<int, PortalError>)> done) {
        call_async(session.screencast.bus.get(), desktop_path, screen_cast, "OpenPipeWireRemote",
                   g_variant_new("(o@a{sv})", session.session->path.c_str(), options({})), G_VARIANT_TYPE("(h)"),
                   [done](Reply reply, GUnixFDList* fds) {
                     if (!reply) return done(tl::unexpected(reply.error()));
                     gint32 index = -1;
                     g_variant_get(reply->get(), "(h)", &index);
                     GError* error = nullptr;
                     int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, &error) : -1;
                     if (fd < 0) {
                       auto failure = error != nullptr ? from_gerror(error) : other("the portal sent no descriptor");
                       if (error != nullptr) g_error_free(error);
                       return done(tl::unexpected(failure));
                     }
                     done(fd);
                   });
      });
}

void watch_closed(Runtime& runtime, std::shared_ptr<const SessionObject> session, std::function<void()> closed) {
  struct Watch {
    std::shared_ptr<const SessionObject> session;
    std::function<void()> closed;
    guint subscription = 0;
    void end() {
      if (subscription != 0) g_dbus_connection_signal_unsubscribe(session->bus.get(), subscription);
      subscription = 0;
    }
  };
  auto watch = std::make_shared<Watch>(Watch{std::move(session), std::move(closed)});
  runtime.post([&runtime, watch] {
    using WatchRef = std::shared_ptr<Watch>;
    watch->subscription = g_dbus_connection_signal_subscribe(
        watch->session->bus.get(), bus_name, session_interface, "Closed", watch->session->path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer data) noexcept {
          auto watch = *static_cast<WatchRef*>(data);
          if (watch->subscription == 0) return;
          watch->end();
          try {
            watch->closed();
          } catch (...) {
          }
        },
        new WatchRef(watch), [](gpointer data) noexcept { delete static_cast<WatchRef*>(data); });
    runtime.on_stop([watch] { watch->end(); });
  });
}

}  // namespace computer_wayland
