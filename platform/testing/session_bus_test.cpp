#include "platform/testing/session_bus.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/runtime/child_process.hpp"
#include "platform/testing/first_line.hpp"

namespace {

using namespace std::chrono_literals;

// Started by a test below from this very executable: a process that takes
// its own bus, reports the address it was given, and waits to be killed.
[[maybe_unused]] const bool bus_owner = [] {
  if (!std::getenv("SESSION_BUS_OWNER")) return false;
  platform::testing::process_session_bus();
  std::printf("%s\n", std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  std::fflush(stdout);
  for (;;) ::pause();
}();

// A connection of the test's own, with its signals on a context of its own.
class Peer {
 public:
  explicit Peer(const std::string& address) : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_main_context_pop_thread_default(context_);
    if (error) {
      error_ = error->message;
      g_error_free(error);
      return;
    }
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    g_signal_connect(connection_, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer closed) {
                       *static_cast<bool*>(closed) = true;
                     }),
                     &closed_);
  }
  ~Peer() {
    if (connection_) g_object_unref(connection_);
    g_main_context_unref(context_);
  }

  bool connected() const { return connection_ != nullptr; }
  const std::string& error() const { return error_; }

  // The names that could be started on the bus: its own, when it has no
  // service files.
  std::vector<std::string> activatable() {
    std::vector<std::string> names;
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return names;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    for (const gchar* name = nullptr; g_variant_iter_loop(iter, "&s", &name);) names.emplace_back(name);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return names;
  }

  // Whether the bus hung up on us before the deadline.
  bool closed_within(std::chrono::seconds wait) {
    bool late = false;
    GSource* deadline = g_timeout_source_new(static_cast<guint>(std::chrono::milliseconds(wait).count()));
    g_source_set_callback(deadline, +[](gpointer late) {
      *static_cast<bool*>(late) = true;
      return G_SOURCE_REMOVE;
    }, &late, nullptr);
    g_source_attach(deadline, context_);
    while (!closed_ && !late) g_main_context_iteration(context_, TRUE);
    g_source_destroy(deadline);
    g_source_unref(deadline);
    return closed_;
  }

 private:
  GMainContext* context_;
  GDBusConnection* connection_ = nullptr;
  std::string error_;
  bool closed_ = false;
};

TEST(SessionBus, ServesNothingAndEndsWithItsObject) {
  std::string address;
  {
    platform::testing::SessionBus bus;
    address = bus.address();
    Peer peer(address);
    ASSERT_TRUE(peer.connected()) << peer.error();
    EXPECT_EQ(peer.activatable(), std::vector<std::string>{"org.freedesktop.DBus"});
  }
  Peer late(address);
  EXPECT_FALSE(late.connected());
}

TEST(SessionBus, TheProcessBusOutlivesNothingButItsProcess) {
  asio::io_context io;
  platform::runtime::SpawnOptions options;
  options.program = "/proc/self/exe";
  options.env = {{"SESSION_BUS_OWNER", "1"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
  options.out = platform::runtime::Stdio::pipe;
  options.err = platform::runtime::Stdio::inherit;
  options.kill_on_drop = true;
  auto owner = platform::runtime::ChildProcess::spawn(io.get_executor(), std::move(options));
  ASSERT_TRUE(owner) << owner.error();
  auto stdout_pipe = owner->take_stdout();
  auto address = platform::testing::first_line(stdout_pipe->native_handle(), 30s);
  ASSERT_TRUE(address) << "the owner never reported its bus";
  ASSERT_NE(*address, "unix:path=/nonexistent");

  Peer peer(*address);
  ASSERT_TRUE(peer.connected()) << peer.error();
  EXPECT_FALSE(peer.closed_within(0s));
  // No chance to clean up: the bus must still go.
  ASSERT_TRUE(owner->signal(SIGKILL));
  EXPECT_TRUE(peer.closed_within(30s));
}

}  // namespace
