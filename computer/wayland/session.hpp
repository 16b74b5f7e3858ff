// What the environment says about the user's session: whether it is a
// Wayland one, and which session bus to talk to. Reads the environment (and,
// for the bus, looks for its socket) only.
#pragma once

#include <string>

#include <tl/expected.hpp>

namespace computer_wayland {

// WAYLAND_DISPLAY set and not empty, or else XDG_SESSION_TYPE exactly "wayland".
bool is_wayland_session();

// The user's session bus: DBUS_SESSION_BUS_ADDRESS when set, else the socket
// "bus" in XDG_RUNTIME_DIR. Never one started on the spot: for an address
// holding "autolaunch:" GLib would run a daemon and leave it behind, so such
// an address counts as no bus. The error says why there is none.
tl::expected<std::string, std::string> session_bus_address();

}  // namespace computer_wayland
