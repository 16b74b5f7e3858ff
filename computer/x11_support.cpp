#include "computer/x11_support.hpp"

#include <cstdlib>
#include <string_view>

#include "computer/wayland/session.hpp"

namespace computer_x11 {

std::optional<std::string> unsupported_reason() {
  // Under Wayland an X display is XWayland at best: input sent there would
  // not reach the user's native windows.
  const char* display = std::getenv("DISPLAY");
  if (computer_wayland::is_wayland_session() || display == nullptr || *display == '\0') {
    return "Computer use needs a graphical session (X11 or Wayland).";
  }
  return std::nullopt;
}

}  // namespace computer_x11
