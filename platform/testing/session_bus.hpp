// Test support: private D-Bus session buses, so that no test talks to the
// bus of whoever started it, and none makes GLib autolaunch one. An
// autolaunched bus is bound to the X display at hand; when a test stops its
// display, that bus ends too, and GDBus's shared session connection, which
// exits on close, then ends the test process with SIGTERM.
#pragma once

#include <memory>
#include <string>

namespace platform::testing {

// A dbus-daemon of the session type without service files, so nothing is
// ever activated on it and nothing outlives it. Anyone may send, own any name
// and eavesdrop, as on a desktop's session bus. It ends with this object, or
// with the process that started it, however that process ends: a watcher
// shell holds the daemon and stops it once its standard input (our pipe)
// closes.
class SessionBus {
 public:
  // Throws std::runtime_error with a clear text when the bus cannot start.
  SessionBus();
  // Stops the daemon and waits for it.
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  struct Watcher;
  std::unique_ptr<Watcher> watcher_;
  std::string address_;
};

// The test process's own session bus: started on the first call, set as
// DBUS_SESSION_BUS_ADDRESS and kept until the process ends, because GLib may
// still iterate a main context (and see its bus close) after the last test.
// Call it on the main thread before GTK, GIO or any other thread starts.
const std::string& process_session_bus();

}  // namespace platform::testing
