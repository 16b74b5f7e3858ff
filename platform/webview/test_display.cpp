#include "platform/webview/test_display.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <asio.hpp>

#include "platform/runtime/child_process.hpp"
#include "platform/testing/session_bus.hpp"

namespace platform::webview::testing {

struct TestDisplay::Server {
  asio::io_context io;
  std::optional<runtime::ChildProcess> child;
};

namespace {

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "no display and bus for the GUI tests: %s\n", why.c_str());
  std::abort();
}

}  // namespace

TestDisplay::TestDisplay() {
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  try {
    platform::testing::process_session_bus();
  } catch (const std::exception& error) {
    give_up(error.what());
  }
  auto xvfb = runtime::find_on_path("Xvfb");
  if (!xvfb) give_up("Xvfb is not installed");
  server_ = std::make_unique<Server>();
  runtime::SpawnOptions options;
  options.program = *xvfb;
  // -displayfd picks a free display number and writes it to our pipe once the
  // server accepts connections.
  options.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1600x1000x24", "+extension", "RANDR"};
  options.out = runtime::Stdio::pipe;
  options.kill_on_drop = true;
  auto child = runtime::ChildProcess::spawn(server_->io.get_executor(), std::move(options));
  if (!child) give_up(child.error());
  auto out = child->take_stdout();
  server_->child.emplace(std::move(*child));
  std::string number;
  asio::error_code error;
  asio::read_until(*out, asio::dynamic_buffer(number), '\n', error);
  auto end = number.find('\n');
  if (end == std::string::npos || end == 0) give_up("Xvfb did not report its display");
  name_ = ":" + number.substr(0, end);
  ::setenv("DISPLAY", name_.c_str(), 1);
}

TestDisplay::~TestDisplay() = default;

}  // namespace platform::webview::testing
