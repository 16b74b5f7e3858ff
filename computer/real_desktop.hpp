// The X11 back end of the computer-use server: input through the XTEST
// injector, every targeted action checked against this executable's own
// windows, coordinates relative to the monitor of the latest screenshot.
// Used from the server's request thread only; its pauses block that thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "computer/atspi.hpp"
#include "computer/desktop.hpp"
#include "computer/injector.hpp"

namespace computer_input {

inline constexpr auto aim_pause = std::chrono::milliseconds(90);
// Between the two clicks of a double click. Sent back to back under openbox,
// which grabs the button on windows for click-to-focus and passes each press
// on, the second click sometimes never reached the window, press and release
// alike (about one double click in 40). Far below any double-click time.
inline constexpr auto double_click_pause = std::chrono::milliseconds(30);

inline constexpr std::string_view stop_text =
    "Stopped: the user moved the mouse to the top-left corner. End the task and tell them.";

// The user's stop: the pointer within 3 pixels right of and below the
// captured monitor's corner, or anywhere above or left of it, unless it is
// exactly where our own latest move put it.
bool at_stop_corner(Point pointer, Point origin, std::optional<Point> own_move);

// An injector connected with its default settings: the display DISPLAY names.
Result<Injector> connect_input();

// What the accessibility reader asks of the X server: our own processes and
// raising a process's window.
computer_linux_atspi::Hooks x11_hooks();

class RealDesktop {
 public:
  explicit RealDesktop(std::optional<Injector> injector = std::nullopt)
      : injector_(std::move(injector)), atspi_(false, x11_hooks()) {}

  Result<void> check_stop();
  Result<void> press_keys(std::string_view keys);
  Result<EncodedShot> screenshot();
  Result<void> drag(std::int32_t x, std::int32_t y, std::int32_t to_x, std::int32_t to_y);
  Result<void> click(std::int32_t x, std::int32_t y, std::string_view button, bool twice);
  Result<void> scroll(std::int32_t x, std::int32_t y, std::int32_t amount);
  Result<void> move_to(std::int32_t x, std::int32_t y);
  Result<void> type_text(std::string_view text);
  Result<Point> ui_locate(std::uint64_t id);
  Result<bool> ui_press(std::uint64_t id);

  // The held injector, connecting again when none is held.
  Result<Injector*> injector();
  // Moves to the point plus origin, pauses, then checks the window there.
  Result<void> aim(std::int32_t x, std::int32_t y);

  Point origin() const { return origin_; }
  computer_linux_atspi::Atspi& atspi() { return atspi_; }

 private:
  Result<void> move_absolute(Point at);
  Point absolute(std::int32_t x, std::int32_t y) const;

  std::optional<Injector> injector_;
  computer_linux_atspi::Atspi atspi_;
  Point origin_;
  std::optional<Point> own_move_;  // where our latest successful move put the pointer
};

static_assert(Desktop<RealDesktop>);
static_assert(HasReader<RealDesktop>);

}  // namespace computer_input
