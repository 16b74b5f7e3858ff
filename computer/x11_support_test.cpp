#include "computer/x11_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "computer/testing/scoped_env.hpp"

namespace {

using computer_testing::ScopedEnv;

TEST(X11Support, NeedsAnXDisplayOutsideWayland) {
  const std::optional<std::string> no_session = "Computer use needs a graphical session (X11 or Wayland).";
  struct Case {
    std::string name;
    std::optional<std::string> display;
    std::optional<std::string> wayland_display;
    std::optional<std::string> session_type;
    std::optional<std::string> reason;
  } cases[] = {
      {"X display", ":0", std::nullopt, std::nullopt, std::nullopt},
      {"X display in an X11 session", ":1", "", "x11", std::nullopt},
      {"no X display", std::nullopt, std::nullopt, std::nullopt, no_session},
      {"empty X display", "", std::nullopt, "x11", no_session},
      // XWayland's display does not reach the user's native windows.
      {"X display under a Wayland display", ":0", "wayland-0", std::nullopt, no_session},
      {"X display in a Wayland session", ":0", std::nullopt, "wayland", no_session},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland_display);
    ScopedEnv type("XDG_SESSION_TYPE", c.session_type);
    EXPECT_EQ(computer_x11::unsupported_reason(), c.reason);
  }
}

}  // namespace
