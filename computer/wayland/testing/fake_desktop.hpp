// Test fixtures for the portal code: a private session bus whose only service
// folder is empty (so nothing is ever activated on it) and the fake portal
// service on it, driven by a JSON scenario and logging every call it gets.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <asio.hpp>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "computer/wayland/testing/temp_dir.hpp"
#include "platform/runtime/child_process.hpp"

namespace computer_wayland::testing {

namespace fs = std::filesystem;

// The first line a child writes on its standard output (blocking).
inline std::string first_line(platform::runtime::ChildProcess& child) {
  auto out = child.take_stdout();
  int fd = out->release();
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  ::close(fd);
  return line;
}

inline platform::runtime::ChildProcess start(asio::io_context& io, platform::runtime::SpawnOptions options) {
  options.out = platform::runtime::Stdio::pipe;
  options.kill_on_drop = true;
  auto child = platform::runtime::ChildProcess::spawn(io.get_executor(), std::move(options));
  if (!child) throw std::runtime_error("could not start " + options.program + ": " + child.error());
  return std::move(*child);
}

class FakeBus {
 public:
  FakeBus() {
    fs::create_directory(dir_.path() / "services");
    std::ofstream(dir_.path() / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << (dir_.path() / "socket").string() << "</listen><servicedir>" << (dir_.path() / "services").string()
        << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy><auth>EXTERNAL</auth></busconfig>\n";
    platform::runtime::SpawnOptions options;
    options.program = "/usr/bin/dbus-daemon";
    options.args = {"--config-file=" + (dir_.path() / "bus.conf").string(), "--nofork", "--nopidfile",
                    "--print-address=1"};
    daemon_.emplace(start(io_, std::move(options)));
    address_ = first_line(*daemon_);
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");
  }
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  asio::io_context io_;
  std::optional<platform::runtime::ChildProcess> daemon_;
  std::string address_;
};

class FakePortal {
 public:
  FakePortal(const FakeBus& bus, const platform::json::Json& scenario) {
    std::ofstream(dir_.path() / "scenario.json") << scenario.dump();
    platform::runtime::SpawnOptions options;
    options.program = FAKE_PORTAL;
    options.args = {(dir_.path() / "scenario.json").string(), log_path()};
    options.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    options.err = platform::runtime::Stdio::inherit;
    portal_.emplace(start(io_, std::move(options)));
    if (first_line(*portal_) != "ready") throw std::runtime_error("the fake portal did not start");
  }

  std::string log_path() const { return (dir_.path() / "calls.log").string(); }

  // The calls so far, one line each.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The portal ends every open session, as when the user stops the sharing.
  void end_sessions() { portal_->signal(SIGUSR1); }

 private:
  TempDir dir_;
  asio::io_context io_;
  std::optional<platform::runtime::ChildProcess> portal_;
};

}  // namespace computer_wayland::testing
