#include "computer/wayland/runtime.hpp"

#include <system_error>

#include "computer/wayland/session.hpp"

namespace computer_wayland {
namespace {

gboolean run_job(gpointer data) noexcept {
  auto* job = static_cast<std::function<void()>*>(data);
  try {
    (*job)();
  } catch (...) {
    // A job reports through its promise; nothing may unwind into GLib.
  }
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); }

}  // namespace

tl::expected<std::unique_ptr<Runtime>, std::string> runtime() {
  std::unique_ptr<Runtime> made(new Runtime());
  made->context_ = g_main_context_new();
  made->loop_ = g_main_loop_new(made->context_, FALSE);
  try {
    made->worker_ = std::thread([context = made->context_, loop = made->loop_] {
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
  } catch (const std::system_error& error) {
    g_main_loop_unref(made->loop_);
    g_main_context_unref(made->context_);
    made->loop_ = nullptr;
    made->context_ = nullptr;
    return tl::unexpected(std::string(error.code().message()));
  }
  return made;
}

Runtime::~Runtime() {
  if (!worker_.joinable()) return;
  post([this] {
    for (auto& cleanup : cleanups_) cleanup();
    cleanups_.clear();
    if (bus_ != nullptr) {
      g_object_unref(bus_);
      bus_ = nullptr;
    }
    g_main_loop_quit(loop_);
  });
  if (on_worker()) {
    worker_.detach();
  } else {
    worker_.join();
  }
  // Sources still queued (a late timer) are freed with the context.
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void Runtime::post(std::function<void()> job) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_job, new std::function<void()>(std::move(job)), free_job);
  g_source_attach(source, context_);
  g_source_unref(source);
}

tl::expected<GDBusConnection*, std::string> Runtime::bus() {
  if (bus_ != nullptr && !g_dbus_connection_is_closed(bus_)) return bus_;
  if (bus_ != nullptr) {
    g_object_unref(bus_);
    bus_ = nullptr;
  }
  auto address = session_bus_address();
  if (!address) return tl::unexpected(address.error());
  GError* error = nullptr;
  // A private connection: the shared one ends the whole process when its bus
  // goes away.
  bus_ = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus_ == nullptr) {
    std::string text = error != nullptr ? error->message : "the session bus could not be reached";
    if (error != nullptr) g_error_free(error);
    return tl::unexpected(text);
  }
  g_dbus_connection_set_exit_on_close(bus_, FALSE);
  return bus_;
}

}  // namespace computer_wayland
