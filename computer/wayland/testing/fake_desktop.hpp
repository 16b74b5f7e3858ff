// Test fixtures for the portal code: a private session bus on which nothing
// is ever activated, and the fake portal service on it, driven by a JSON
// scenario and logging every call it gets.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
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
#include "platform/testing/first_line.hpp"
#include "platform/testing/session_bus.hpp"

namespace computer_wayland::testing {

namespace fs = std::filesystem;

// How long a fixture waits for a child's first line: a ceiling against a
// child that hangs, never a speed check.
inline constexpr auto start_patience = std::chrono::seconds(60);

// The first line a child writes on its standard output; nothing when the
// child closes it or stays silent past `start_patience`.
inline std::optional<std::string> first_line(platform::runtime::ChildProcess& child) {
  auto out = child.take_stdout();
  return platform::testing::first_line(out->native_handle(), start_patience);
}

inline platform::runtime::ChildProcess start(asio::io_context& io, platform::runtime::SpawnOptions options) {
  options.out = platform::runtime::Stdio::pipe;
  options.kill_on_drop = true;
  auto child = platform::runtime::ChildProcess::spawn(io.get_executor(), std::move(options));
  if (!child) throw std::runtime_error("could not start " + options.program + ": " + child.error());
  return std::move(*child);
}

using FakeBus = platform::testing::SessionBus;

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
    if (first_line(*portal_) != "ready") {
      throw std::runtime_error("the fake portal did not start within " + std::to_string(start_patience.count()) +
                               " seconds (its own error, if any, is above)");
    }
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
