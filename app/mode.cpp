#include "app/mode.hpp"

#include <algorithm>

namespace app {

Mode choose_mode(const std::vector<std::string_view>& items) {
  auto has = [&](std::string_view flag) { return std::find(items.begin(), items.end(), flag) != items.end(); };
  if (has("--computer-use-mcp")) return Mode::computer_use_server;
  if (has("--workspace-mcp")) return Mode::workspace_server;
  return Mode::desktop;
}

std::optional<std::string> display_backend(std::optional<std::string_view> brivane_x11,
                                           std::optional<std::string_view> display) {
  if (brivane_x11 == "0") return std::nullopt;
  if (display && !display->empty()) return "x11";
  return std::nullopt;
}

}  // namespace app
