#include "app/mode.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(ChooseMode, FlagsAnywhereWholeAndCaseSensitive) {
  struct Case {
    std::vector<std::string_view> items;
    Mode mode;
  } cases[] = {
      {{"brivane-desktop"}, Mode::desktop},
      {{"brivane-desktop", "--workspace-mcp"}, Mode::workspace_server},
      {{"brivane-desktop", "--workspace-mcp", "--computer-use-mcp"}, Mode::computer_use_server},
      {{"brivane-desktop", "--computer-use-mcp", "--workspace-mcp"}, Mode::computer_use_server},
      {{"brivane-desktop", "unrelated", "--workspace-mcp"}, Mode::workspace_server},
      {{"brivane-desktop", "--workspace-mcp=1"}, Mode::desktop},
      {{"brivane-desktop", "--WORKSPACE-MCP"}, Mode::desktop},
      {{"brivane-desktop", "--computer-use"}, Mode::desktop},
      {{"--computer-use-mcp"}, Mode::computer_use_server},  // even as the program's own name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.items.begin(), c.items.end())));
    EXPECT_EQ(choose_mode(c.items), c.mode);
  }
}

TEST(DisplayBackend, X11UnlessSwitchedOffOrNoDisplay) {
  using O = std::optional<std::string_view>;
  struct Case {
    O brivane_x11, display;
    std::optional<std::string> backend;
  } cases[] = {
      {"0", ":0", std::nullopt},
      {"", ":0", "x11"},
      {"1", ":0", "x11"},
      {"00", ":0", "x11"},
      {std::nullopt, ":0", "x11"},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string{c.brivane_x11.value_or("<unset>")} + " / " + std::string{c.display.value_or("<unset>")});
    EXPECT_EQ(display_backend(c.brivane_x11, c.display), c.backend);
  }
}

}  // namespace
}  // namespace app
