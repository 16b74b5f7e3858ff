// The computer-use tool server on the Wayland back end, with the back end's
// durations shortened from the command line, for the tests. The desktop
// executable's `--computer-use-mcp` runs the same server with the real ones.
//
//   wayland_server_probe [--pointer-pause-ms=N] [--idle-after-ms=N]
//       [--idle-tick-ms=N] [--stop-hold-ms=N] [--answer-limit-ms=N]
//       [--capture-deadline-ms=N] [--capture-max-bytes=N] [--no-settle]
#include <cstdlib>
#include <string>
#include <string_view>

#include "computer/serve.hpp"
#include "computer/wayland/desktop.hpp"

int main(int argc, char** argv) {
  computer_wayland::Timing timing;
  auto pause = computer_use::Server<computer_wayland::WaylandDesktop>::default_pause();
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view name) -> std::optional<long long> {
      if (arg.substr(0, name.size()) != name) return std::nullopt;
      return std::stoll(std::string(arg.substr(name.size())));
    };
    using std::chrono::milliseconds;
    if (auto v = value("--pointer-pause-ms=")) timing.pointer_pause = milliseconds(*v);
    if (auto v = value("--idle-after-ms=")) timing.idle_after = milliseconds(*v);
    if (auto v = value("--idle-tick-ms=")) timing.idle_tick = milliseconds(*v);
    if (auto v = value("--stop-hold-ms=")) timing.stop_hold = milliseconds(*v);
    if (auto v = value("--answer-limit-ms=")) timing.answer_limit = milliseconds(*v);
    if (auto v = value("--capture-deadline-ms=")) timing.capture.deadline = milliseconds(*v);
    if (auto v = value("--capture-max-bytes=")) timing.capture.max_output = static_cast<std::size_t>(*v);
    if (arg == "--no-settle") pause = [](std::chrono::milliseconds) {};
  }
  bool outside = std::getenv("BRIVANE_DESKTOP_SESSION") == nullptr;
  auto desktop = computer_wayland::WaylandDesktop::create(timing);
  if (!desktop) return 1;
  computer_use::serve(std::move(*desktop), outside, {}, pause);
  return 0;
}
