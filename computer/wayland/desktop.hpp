// The computer-use server's back end on a Wayland session: pointer and
// keyboard through the remote-desktop portal, screenshots through the
// screen-cast portal and PipeWire, and the desktop application asked over its
// bridge before anything lands on a window (guard.hpp).
//
// One portal session is opened on first use (the portal may show its dialog;
// the saved restore token usually spares that), reused, closed after a quiet
// spell by a thread of its own, and closed when the back end goes. Operations
// come from the server's one request thread; portal calls run on the back
// end's runtime worker, which also hosts each session's stop watch.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "computer/atspi.hpp"
#include "computer/desktop.hpp"
#include "computer/keys.hpp"
#include "computer/wayland/capture.hpp"
#include "computer/wayland/guard.hpp"
#include "computer/wayland/portal.hpp"

namespace computer_wayland {

using Clock = std::chrono::steady_clock;

// The back end's durations; tests shorten them, the server never does.
struct Timing {
  std::chrono::milliseconds pointer_pause = 160ms;  // after moving, before asking the guard
  std::chrono::milliseconds idle_after = 90s;       // unused this long, the session is closed
  std::chrono::milliseconds idle_tick = 5s;         // how often the idle closer looks
  std::chrono::milliseconds stop_hold = 30s;        // how long a user's stop holds
  std::chrono::milliseconds answer_limit = computer_wayland::answer_limit;
  CaptureLimits capture;
};

// The current session (with its own closing flag, read by its stop watch)
// and when a primitive last began.
struct Shared {
  std::optional<PortalSession> session;
  std::shared_ptr<std::atomic<bool>> closing;
  Clock::time_point last_used;
};

// The keysym a parsed key is sent as: named keys by the X11 table, characters
// by the character rule (tab and line ends as their keys).
std::uint32_t keysym(const computer_input::Key& key);
std::uint32_t char_keysym(char32_t c);

class WaylandDesktop {
 public:
  // Fails only when the runtime cannot be built.
  static Result<WaylandDesktop> create(Timing timing = {});

  WaylandDesktop(WaylandDesktop&&) noexcept;
  WaylandDesktop& operator=(WaylandDesktop&&) noexcept;
  ~WaylandDesktop();

  Result<void> check_stop();
  Result<void> press_keys(std::string_view keys);
  Result<computer_input::EncodedShot> screenshot();
  Result<void> drag(std::int32_t x, std::int32_t y, std::int32_t to_x, std::int32_t to_y);
  Result<void> click(std::int32_t x, std::int32_t y, std::string_view button, bool twice);
  Result<void> scroll(std::int32_t x, std::int32_t y, std::int32_t amount);
  Result<void> move_to(std::int32_t x, std::int32_t y);
  Result<void> type_text(std::string_view text);
  Result<computer_input::Point> ui_locate(std::uint64_t element);
  Result<bool> ui_press(std::uint64_t element);

  // The accessibility reader, under its Wayland flag: it presses and focuses
  // elements but cannot point at them.
  computer_linux_atspi::Atspi& atspi();

  // The primitives the operations are made of.
  Result<void> motion(std::int32_t x, std::int32_t y);
  Result<void> button(std::int32_t code, std::uint32_t state);
  Result<void> key(std::uint32_t sym, std::uint32_t state);
  Result<void> guard(std::string_view kind);

  struct Inner;

 private:
  explicit WaylandDesktop(std::unique_ptr<Inner> inner);
  std::unique_ptr<Inner> inner_;
};

static_assert(computer_input::Desktop<WaylandDesktop>);
static_assert(computer_input::HasReader<WaylandDesktop>);

}  // namespace computer_wayland
