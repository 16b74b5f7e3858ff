#include "computer/run.hpp"

#include <cstdlib>
#include <string>

#include "computer/desktop.hpp"
#include "computer/real_desktop.hpp"
#include "computer/serve.hpp"
#include "computer/wayland/desktop.hpp"
#include "computer/wayland/session.hpp"
#include "computer/x11_support.hpp"

namespace computer_input {
namespace {

void serve_unavailable(std::string reason, bool outside) {
  computer_use::note(STDERR_FILENO, "computer use unavailable: " + reason);
  computer_use::serve(Unavailable(std::move(reason)), outside);
}

}  // namespace

void run() {
  // Only the desktop application sets this (even to nothing) for the harness
  // it starts; without it nobody is watching, so no tool may act.
  bool outside = std::getenv("BRIVANE_DESKTOP_SESSION") == nullptr;
  // The back end is chosen and built even outside, the way it would be inside;
  // the server then simply never acts through it.
  if (computer_wayland::is_wayland_session()) {
    auto desktop = computer_wayland::WaylandDesktop::create();
    if (!desktop) return serve_unavailable(desktop.error(), outside);
    return computer_use::serve(std::move(*desktop), outside);
  }
  if (auto ready = computer_x11::init(); !ready) return serve_unavailable(ready.error(), outside);
  // The injector is connected here, once, so a display that refuses input
  // shows at start-up rather than at the first action.
  auto input = connect_input();
  if (!input) return serve_unavailable(fail(input.error()), outside);
  computer_use::serve(RealDesktop(std::move(*input)), outside);
}

}  // namespace computer_input
