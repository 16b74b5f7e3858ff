#include "computer/wayland/session.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "computer/x11_support.hpp"

namespace {

// Sets or removes one variable for the test's lifetime.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct Case {
  std::string name;
  std::optional<std::string> wayland_display;
  std::optional<std::string> session_type;
  std::optional<std::string> display;
  bool wayland;
  bool x11_usable;
};

const Case cases[] = {
    {"nothing set", std::nullopt, std::nullopt, std::nullopt, false, false},
    {"X display only", std::nullopt, std::nullopt, ":0", false, true},
    {"empty X display", std::nullopt, std::nullopt, "", false, false},
    {"Wayland display", "wayland-0", std::nullopt, ":0", true, false},
    {"empty Wayland display, X11 session", "", "x11", ":0", false, true},
    {"session type wayland", std::nullopt, "wayland", ":0", true, false},
    {"empty Wayland display, session type Wayland", "", "Wayland", ":1", false, true},
    {"session type tty", std::nullopt, "tty", std::nullopt, false, false},
};

TEST(WaylandSession, ReadsTheEnvironment) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar wayland("WAYLAND_DISPLAY", c.wayland_display);
    EnvVar type("XDG_SESSION_TYPE", c.session_type);
    EnvVar display("DISPLAY", c.display);
    EXPECT_EQ(computer_wayland::is_wayland_session(), c.wayland);
    auto reason = computer_x11::unsupported_reason();
    if (c.x11_usable) {
      EXPECT_EQ(reason, std::nullopt);
    } else {
      EXPECT_EQ(reason, "Computer use needs a graphical session (X11 or Wayland).");
    }
  }
}

}  // namespace
