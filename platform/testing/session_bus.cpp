#include "platform/testing/session_bus.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "platform/runtime/child_process.hpp"
#include "platform/testing/first_line.hpp"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A ceiling against a hang on a loaded machine, never a speed check.
constexpr auto patience = 30s;

// The daemon runs in the background of a shell whose standard input is our
// pipe. `read` returns at its end, which comes when we close the pipe or when
// this process ends in any way, crash and kill included; the shell then
// stops the daemon and waits for it. The shell lets go of the standard output
// at once, so a daemon that fails to start closes it and we hear at once.
constexpr const char* watcher_script =
    "dbus-daemon --config-file=\"$1\" --nofork --nopidfile --print-address=1 &\n"
    "exec >/dev/null\n"
    "read -r _\n"
    "kill \"$!\"\n"
    "wait \"$!\"\n";

// The policy of a desktop's session bus, without its service folders.
fs::path write_config() {
  std::string path = (fs::temp_directory_path() / "brivane-session-bus-XXXXXX").string();
  int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("cannot write a session bus configuration in " + fs::temp_directory_path().string());
  ::close(fd);
  std::ofstream(path)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:tmpdir="
      << fs::temp_directory_path().string()
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
         "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  return path;
}

}  // namespace

struct SessionBus::Watcher {
  asio::io_context io;
  std::optional<runtime::ChildProcess> shell;
  std::optional<asio::posix::stream_descriptor> input;
  std::optional<asio::posix::stream_descriptor> output;
};

SessionBus::SessionBus() : watcher_(std::make_unique<Watcher>()) {
  const fs::path config = write_config();
  runtime::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", watcher_script, "session-bus", config.string()};
  options.in = runtime::Stdio::pipe;
  options.out = runtime::Stdio::pipe;
  options.err = runtime::Stdio::inherit;
  // Should the watcher not end in time, the daemon goes down with it.
  options.new_process_group = true;
  options.kill_on_drop = true;
  auto shell = runtime::ChildProcess::spawn(watcher_->io.get_executor(), std::move(options));
  if (!shell) {
    std::error_code ignored;
    fs::remove(config, ignored);
    throw std::runtime_error("cannot start a session bus: " + shell.error());
  }
  watcher_->input = shell->take_stdin();
  watcher_->output = shell->take_stdout();
  watcher_->shell.emplace(std::move(*shell));
  address_ = first_line(watcher_->output->native_handle(), patience).value_or("");
  // The daemon has read its configuration by the time it gives its address.
  std::error_code ignored;
  fs::remove(config, ignored);
  if (address_.empty()) throw std::runtime_error("dbus-daemon did not start a session bus");
}

SessionBus::~SessionBus() {
  watcher_->input.reset();
  bool ended = false;
  asio::co_spawn(
      watcher_->io,
      [&]() -> asio::awaitable<void> {
        co_await watcher_->shell->wait();
        ended = true;
      },
      asio::detached);
  watcher_->io.run_for(patience);
  if (!ended) std::fprintf(stderr, "the session bus %s did not stop; killing it\n", address_.c_str());
}

const std::string& process_session_bus() {
  // Never destroyed: its pipe closes only when the process ends.
  static SessionBus* const bus = [] {
    auto* started = new SessionBus;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", started->address().c_str(), 1);
    return started;
  }();
  return bus->address();
}

}  // namespace platform::testing
