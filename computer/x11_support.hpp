// What the X11 back end needs from the session before it can start. Reads the
// environment only.
#pragma once

#include <optional>
#include <string>

namespace computer_x11 {

// Why the X11 back end cannot run in this session, or nothing when it can.
std::optional<std::string> unsupported_reason();

}  // namespace computer_x11
