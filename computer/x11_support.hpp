// The computer-use server's own conversation with the X server: whether an X11
// back end can run, the one connection of the process, the capture of the
// primary monitor, the guard that refuses agent actions on windows of this
// executable, and raising an application's window. Used from the server's
// request thread only; the connection is opened once, under a once-only guard,
// and kept for the life of the process. Nothing here caches windows or pids:
// every check asks the server afresh. Input injection lives elsewhere
// (computer/injector.hpp) on a connection of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>
#include <xcb/xcb.h>

namespace computer_x11 {

template <class T>
using Result = tl::expected<T, std::string>;

using Window = std::uint32_t;
using Atom = std::uint32_t;

inline constexpr std::string_view own_window_text =
    "Refused: that is a Brivane window. Approvals must come from the user, not the agent.";
inline constexpr std::string_view unknown_window_text = "Refused: could not identify the target window.";

// The process's X11 state. Copies share one connection.
struct X11 {
  std::shared_ptr<xcb_connection_t> connection;
  Window root = 0;
  Atom wm_state = 0;
  Atom net_wm_pid = 0;
  Atom net_active_window = 0;
  // Window pids name processes of this pid namespace only when the X server
  // runs in it too; on a local socket the server's own pid, as the kernel
  // translates it for us, tells (0: it runs in another namespace).
  bool pids_trusted = true;
  // The shared memory that captures reuse on this connection (see the capture).
  std::shared_ptr<struct CaptureMemory> capture_memory;

  // Opens `display` (DISPLAY when null) without touching the process cell:
  // the cell's own filling and tests that need a server of their own.
  static Result<X11> open(const char* display = nullptr);

  xcb_connection_t* get() const { return connection.get(); }

  // The first value of the window's _NET_WM_PID, when it is a 32-bit CARDINAL.
  Result<std::optional<std::uint32_t>> pid(Window window) const;
};

// Why the X11 back end cannot run in this session, or nothing when it can.
std::optional<std::string> unsupported_reason();

// Fails with `unsupported_reason`, else fills the process cell (once) and
// fails with its stored error text.
Result<void> init();

// The process cell's X11, connecting on first use; a failed connection stays
// failed and every caller gets the same text.
Result<X11> connect();

Result<Atom> atom(xcb_connection_t* connection, std::string_view name);

// The root window of screen `number`, the screen that xcb_connect reported
// for the display name: ":0.1" names the server's second screen, and acting
// on the first would capture and drive a screen the user did not choose.
Window screen_root(xcb_connection_t* connection, int number);

// Display texts of a request's error, and of the connection's error state.
std::string fail(const xcb_generic_error_t& error);
std::string fail(xcb_connection_t* connection);

struct Capture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // width × height × 4 bytes, row by row: blue, green, red and an unused
  // byte, as the server sends them; the encoder reads this order directly.
  std::vector<std::uint8_t> bgrx;
  std::int32_t x = 0;              // the captured area's corner on the root window
  std::int32_t y = 0;
};

// The first active primary RandR monitor, else the first one, else the whole
// root window at (0, 0).
Result<Capture> capture_primary_screen();
Result<Capture> capture_primary_screen(const X11& x11);

// May the agent type into the window that has the keyboard now?
Result<void> check_focus();
Result<void> check_focus(const X11& x11);

// May the agent act on the window at root point (x, y)?
Result<void> check_point(std::int32_t x, std::int32_t y);
Result<void> check_point(const X11& x11, std::int32_t x, std::int32_t y);

// Does process `pid` run this process's executable? The process cell, when it
// was filled, says whether window pids can be trusted at all.
Result<bool> is_brivane_pid(std::uint32_t pid);
Result<bool> is_brivane_pid(const X11& x11, std::uint32_t pid);

// Asks the window manager to activate the first client window of `pid`.
Result<void> activate_pid(std::uint32_t pid);
Result<void> activate_pid(const X11& x11, std::uint32_t pid);

}  // namespace computer_x11
