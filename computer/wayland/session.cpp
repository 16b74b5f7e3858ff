#include "computer/wayland/session.hpp"

#include <cstdlib>
#include <string_view>

namespace computer_wayland {

bool is_wayland_session() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (display != nullptr && *display != '\0') return true;
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return type != nullptr && std::string_view(type) == "wayland";
}

}  // namespace computer_wayland
