// Test support for the X11 tests: a private Xvfb, programs started on it
// whose standard output is read line by line under a deadline, and plain
// windows with chosen properties. Not part of the shipped server.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

namespace computer_testing {

using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// How long a test waits for a program's line before it gives up: a ceiling
// against hangs on a loaded machine, never a speed check.
inline constexpr auto patience = 30s;

class Program {
 public:
  // `program` is looked up on PATH when it has no slash. Standard output is
  // piped; standard error goes to the test's.
  Program(const std::string& program, std::vector<std::string> args, Env env = {});
  ~Program();
  Program(Program&&) noexcept;
  Program& operator=(Program&&) noexcept;

  int pid() const;
  // The next line, or nothing when the program ended or was silent too long.
  std::optional<std::string> line(std::chrono::milliseconds wait = patience);
  // Lines up to and including the first that starts with `prefix`.
  std::optional<std::string> line_starting(const std::string& prefix, std::chrono::milliseconds wait = patience);
  // Waits for the end; the exit code, or nothing when killed or too slow.
  std::optional<int> wait(std::chrono::milliseconds wait = patience);
  // Writes `text` to standard input (when asked for with `with_input`).
  void write(const std::string& text);

  static Program with_input(const std::string& program, std::vector<std::string> args, Env env = {});

 private:
  struct State;
  Program(const std::string& program, std::vector<std::string> args, Env env, bool input);
  std::unique_ptr<State> state_;
};

// Runs a program to its end; its exit code (-1 when it did not end well).
int run(const std::string& program, std::vector<std::string> args, Env env = {});

// A private X server. The first one also gives the test process its private
// session bus (platform/testing/session_bus.hpp), so programs on the display
// never reach the caller's bus or autolaunch one bound to this display.
class Xvfb {
 public:
  explicit Xvfb(std::string screen = "1600x1000x24", std::vector<std::string> extra = {});
  const std::string& display() const { return display_; }
  // The environment a program on this display needs.
  Env env() const {
    return {{"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", bus_}, {"NO_AT_BRIDGE", "1"}, {"GDK_BACKEND", "x11"}};
  }

 private:
  std::string bus_;
  std::optional<Program> server_;
  std::string display_;
};

// A connection of the test's own, for windows and properties.
class Connection {
 public:
  explicit Connection(const std::string& display);
  ~Connection();
  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }
  xcb_atom_t atom(const char* name);

  // A mapped, override-redirect-free top-level (or child of `parent`) window.
  xcb_window_t window(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                      xcb_window_t parent = 0);
  void set_pid(xcb_window_t window, std::uint32_t pid);
  void set_wm_state(xcb_window_t window);
  void set_cardinal_or_window(xcb_window_t window, const char* property, xcb_atom_t type, std::uint32_t value);
  // The first 32-bit value of a property, when it has one.
  std::optional<std::uint32_t> property(xcb_window_t window, const char* property, xcb_atom_t type);
  // Waits until `condition` holds, re-checking it after each property change
  // on the root window.
  template <class F>
  bool until_root_property(F condition, std::chrono::milliseconds wait = patience);
  // Waits for a button press in `window` at (x, y) of the window, on this
  // connection's screen, dropping other events. The window must have
  // selected button presses.
  bool until_button_press(xcb_window_t window, std::int16_t x, std::int16_t y,
                          std::chrono::milliseconds wait = patience);
  void select_input(xcb_window_t window, std::uint32_t mask);
  void sync();

 private:
  using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;
  Event next_event(std::chrono::steady_clock::time_point deadline);
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
};

template <class F>
bool Connection::until_root_property(F condition, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (static_cast<bool>(condition())) return true;
    if (!next_event(deadline)) return static_cast<bool>(condition());
  }
}

}  // namespace computer_testing
