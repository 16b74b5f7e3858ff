// The process mode and the display back-end choice, both decided from the
// command line and environment before anything else of the program exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class Mode { computer_use_server, workspace_server, desktop };

// "--computer-use-mcp" anywhere wins, then "--workspace-mcp"; only whole,
// case-sensitive items count (the program's own name included).
Mode choose_mode(const std::vector<std::string_view>& items);

// The value GDK_BACKEND must be given, or nullopt to leave it as it is:
// unless BRIVANE_X11 is exactly "0", a non-empty DISPLAY means X11.
std::optional<std::string> display_backend(std::optional<std::string_view> brivane_x11,
                                           std::optional<std::string_view> display);

}  // namespace app
