// Whether this process runs in a Wayland session. Reads the environment only.
#pragma once

namespace computer_wayland {

// WAYLAND_DISPLAY set and not empty, or else XDG_SESSION_TYPE exactly "wayland".
bool is_wayland_session();

}  // namespace computer_wayland
