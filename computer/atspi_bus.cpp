#include "computer/detail/atspi_bus.hpp"

#include "computer/wayland/session.hpp"

namespace computer_linux_atspi::detail {
namespace {

constexpr auto bus_flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

struct Pending {
  GCancellable* cancellable = g_cancellable_new();
  GAsyncResult* result = nullptr;
  bool timed_out = false;

  Pending() = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    if (result) g_object_unref(result);
    g_object_unref(cancellable);
  }
};

void on_reply(GObject*, GAsyncResult* result, gpointer data) noexcept {
  static_cast<Pending*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean on_limit(gpointer data) noexcept {
  auto* pending = static_cast<Pending*>(data);
  pending->timed_out = true;
  g_cancellable_cancel(pending->cancellable);
  return G_SOURCE_REMOVE;
}

GObjectPtr<GDBusConnection> open_bus(const std::string& address) {
  ErrorPtr error;
  GObjectPtr<GDBusConnection> bus(
      g_dbus_connection_new_for_address_sync(address.c_str(), bus_flags, nullptr, nullptr, error.out()));
  if (bus.get()) g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  return bus;
}

}  // namespace

GVariant* call_raw(GDBusConnection* connection, GMainContext* context, std::chrono::milliseconds limit,
                   std::string_view destination, std::string_view path, std::string_view interface,
                   std::string_view method, GVariant* arguments, Miss& miss) {
  const auto start = std::chrono::steady_clock::now();
  VariantPtr owned_arguments(arguments ? g_variant_ref_sink(arguments) : nullptr);
  std::string dest(destination), object(path), iface(interface), name(method);
  // Names come from other applications' replies; GDBus would refuse bad ones
  // with a critical warning and never call back.
  if (!g_dbus_is_name(dest.c_str()) || !g_variant_is_object_path(object.c_str()) ||
      !g_dbus_is_interface_name(iface.c_str()) || !g_dbus_is_member_name(name.c_str())) {
    miss = Miss::failed;
    return nullptr;
  }
  Pending pending;
  g_dbus_connection_call(connection, dest.c_str(), object.c_str(), iface.c_str(), name.c_str(),
                         owned_arguments.get(), nullptr, G_DBUS_CALL_FLAGS_NONE, G_MAXINT, pending.cancellable,
                         on_reply, &pending);
  auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(left.count(), 0)));
  g_source_set_callback(timer, on_limit, &pending, nullptr);
  g_source_attach(timer, context);
  // The callback always comes, also after a cancel, so `pending` outlives it.
  while (!pending.result) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);

  ErrorPtr error;
  GVariant* reply = g_dbus_connection_call_finish(connection, pending.result, error.out());
  if (reply) return reply;
  miss = pending.timed_out ? Miss::timed_out : Miss::failed;
  return nullptr;
}

Result<GObjectPtr<GDBusConnection>> connect(GMainContext* runtime, std::chrono::milliseconds limit) {
  auto failed = tl::unexpected(std::string(connect_text));
  // GLib's own lookup of the session bus would start one on the spot.
  auto session_address = computer_wayland::session_bus_address();
  if (!session_address) return failed;
  auto session = open_bus(*session_address);
  if (!session.get()) return failed;
  ContextScope scope(runtime);
  auto address = call<std::string>(session.get(), runtime, limit, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                   "GetAddress");
  // Only the address was wanted from the session bus.
  g_dbus_connection_close(session.get(), nullptr, nullptr, nullptr);
  if (!address || !g_dbus_is_supported_address(address->c_str(), nullptr)) return failed;
  auto bus = open_bus(*address);
  if (!bus.get()) return failed;
  return bus;
}

}  // namespace computer_linux_atspi::detail
