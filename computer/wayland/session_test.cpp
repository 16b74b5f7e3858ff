#include "computer/wayland/session.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "computer/testing/scoped_env.hpp"
#include "computer/wayland/testing/temp_dir.hpp"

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

// A folder holding a listening socket "bus", as a session's runtime folder does.
class RuntimeDir {
 public:
  RuntimeDir() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir_.path() / "bus").string();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~RuntimeDir() { ::close(fd_); }
  std::string path() const { return dir_.path().string(); }

 private:
  computer_wayland::testing::TempDir dir_;
  int fd_ = -1;
};

TEST(WaylandSession, TheSessionBusIsNeverOneStartedOnTheSpot) {
  RuntimeDir with_socket;
  computer_wayland::testing::TempDir with_file;
  std::ofstream(with_file.path() / "bus") << "not a socket";
  computer_wayland::testing::TempDir empty;
  const std::string socket_address = "unix:path=" + with_socket.path() + "/bus";
  const std::string unset = "no session bus: DBUS_SESSION_BUS_ADDRESS is not set";
  const std::string autolaunch = "no session bus: DBUS_SESSION_BUS_ADDRESS asks for one started on the spot";
  struct Case {
    std::string name;
    std::optional<std::string> address;
    std::optional<std::string> runtime_dir;
    std::string expected;
    bool found;
  } cases[] = {
      {"the address given", "unix:path=/run/user/1000/bus", with_socket.path(), "unix:path=/run/user/1000/bus", true},
      {"autolaunch", "autolaunch:", with_socket.path(), autolaunch, false},
      {"autolaunch with a scope", "autolaunch:scope=*user", std::nullopt, autolaunch, false},
      {"autolaunch after another address", "unix:path=/nowhere;autolaunch:", std::nullopt, autolaunch, false},
      {"no address: the runtime folder's socket", std::nullopt, with_socket.path(), socket_address, true},
      {"an empty address: the runtime folder's socket", "", with_socket.path(), socket_address, true},
      {"a runtime folder without a bus", std::nullopt, empty.path(), unset, false},
      {"a runtime folder whose bus is a plain file", std::nullopt, with_file.path(), unset, false},
      {"a relative runtime folder", std::nullopt, "run/user/1000", unset, false},
      {"nothing at all", std::nullopt, std::nullopt, unset, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
    ScopedEnv runtime_dir("XDG_RUNTIME_DIR", c.runtime_dir);
    auto found = computer_wayland::session_bus_address();
    ASSERT_EQ(found.has_value(), c.found);
    EXPECT_EQ(c.found ? *found : found.error(), c.expected);
  }
}

}  // namespace
