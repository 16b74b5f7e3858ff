// The X11 input injector: pointer, buttons, wheel and keys through the XTEST
// extension, on a connection of its own. Keys are found by keysym in the
// current keyboard mapping; a character the mapping lacks goes through a
// spare key code remapped for it, restored when the next call presses keys
// or when the injector closes. Used from the computer-use server's request
// thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "computer/desktop.hpp"
#include "computer/keys.hpp"

struct xcb_connection_t;

namespace computer_input {

enum class Button : std::uint8_t { left = 1, middle = 2, right = 3 };
enum class Direction { press, release, click };

class Injector {
 public:
  // Opens `display`, DISPLAY when null, and checks for XTEST.
  static Result<Injector> connect(const char* display = nullptr);

  Injector(Injector&&) noexcept;
  Injector& operator=(Injector&&) noexcept;
  ~Injector();

  Result<Point> pointer();
  Result<void> move_to(std::int32_t x, std::int32_t y);
  Result<void> button(Button button, Direction direction);
  // Vertical wheel notches, positive down.
  Result<void> scroll(std::int32_t notches);
  // A character's key is its own key where the mapping has one, so that
  // shift+a types "A" as a keyboard would.
  Result<void> key(Key key, Direction direction);
  // Types exactly `text`, whatever the layout and the Caps Lock state.
  Result<void> type_text(std::string_view text);

  // How long a client gets to read a changed keyboard mapping before a key
  // event that depends on it.
  static constexpr auto remap_pause = std::chrono::milliseconds(40);

 private:
  struct State;
  explicit Injector(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The display text of an injector error (injector errors are texts already).
inline std::string fail(std::string error) { return error; }

}  // namespace computer_input
