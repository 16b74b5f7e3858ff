#include "computer/wayland/session.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "computer/testing/scoped_env.hpp"

namespace {

using computer_testing::ScopedEnv;

TEST(WaylandSession, ReadsTheEnvironment) {
  struct Case {
    std::string name;
    std::optional<std::string> wayland_display;
    std::optional<std::string> session_type;
    bool wayland;
  } cases[] = {
      {"nothing set", std::nullopt, std::nullopt, false},
      {"Wayland display", "wayland-0", std::nullopt, true},
      {"Wayland display in an X11 session", "wayland-0", "x11", true},
      {"empty Wayland display, X11 session", "", "x11", false},
      {"session type wayland", std::nullopt, "wayland", true},
      {"empty Wayland display, session type wayland", "", "wayland", true},
      {"session type compared exactly", "", "Wayland", false},
      {"session type with a blank", std::nullopt, "wayland ", false},
      {"session type tty", std::nullopt, "tty", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland_display);
    ScopedEnv type("XDG_SESSION_TYPE", c.session_type);
    EXPECT_EQ(computer_wayland::is_wayland_session(), c.wayland);
  }
}

}  // namespace
