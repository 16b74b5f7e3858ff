#include "computer/real_desktop.hpp"

#include <limits>
#include <thread>
#include <vector>

#include "computer/encode.hpp"
#include "computer/keys.hpp"
#include "computer/x11_support.hpp"

namespace computer_input {

namespace {

std::int32_t plus(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = std::int64_t{a} + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

bool at_stop_corner(Point pointer, Point origin, std::optional<Point> own_move) {
  const std::int64_t dx = std::int64_t{pointer.x} - origin.x;
  const std::int64_t dy = std::int64_t{pointer.y} - origin.y;
  return dx <= 3 && dy <= 3 && own_move != pointer;
}

Result<Injector> connect_input() { return Injector::connect(); }

Result<Injector*> RealDesktop::injector() {
  if (!injector_) {
    auto connected = connect_input();
    if (!connected) return tl::unexpected(fail(connected.error()));
    injector_.emplace(std::move(*connected));
  }
  return &*injector_;
}

Point RealDesktop::absolute(std::int32_t x, std::int32_t y) const { return {plus(x, origin_.x), plus(y, origin_.y)}; }

Result<void> RealDesktop::move_absolute(Point at) {
  auto input = injector();
  if (!input) return tl::unexpected(input.error());
  if (auto moved = (*input)->move_to(at.x, at.y); !moved) return tl::unexpected(fail(moved.error()));
  own_move_ = at;
  return {};
}

Result<void> RealDesktop::aim(std::int32_t x, std::int32_t y) {
  const Point at = absolute(x, y);
  if (auto moved = move_absolute(at); !moved) return moved;
  std::this_thread::sleep_for(aim_pause);
  return computer_x11::check_point(at.x, at.y);
}

Result<void> RealDesktop::check_stop() {
  auto input = injector();
  if (!input) return tl::unexpected(input.error());
  auto pointer = (*input)->pointer();
  if (!pointer) return tl::unexpected(fail(pointer.error()));
  if (at_stop_corner(*pointer, origin_, own_move_)) return tl::unexpected(std::string(stop_text));
  return {};
}

Result<void> RealDesktop::press_keys(std::string_view keys) {
  if (auto allowed = computer_x11::check_focus(); !allowed) return allowed;
  auto parsed = parse_keys(keys);
  if (!parsed) return tl::unexpected(parsed.error());
  auto input = injector();
  if (!input) return tl::unexpected(input.error());
  Injector& injector = **input;
  std::vector<Key> down;
  Result<void> result;
  for (std::size_t i = 0; i + 1 < parsed->size(); ++i) {
    result = injector.key((*parsed)[i], Direction::press);
    if (!result) break;
    down.push_back((*parsed)[i]);
  }
  if (result) result = injector.key(parsed->back(), Direction::click);
  for (auto key = down.rbegin(); key != down.rend(); ++key) {
    [[maybe_unused]] auto released = injector.key(*key, Direction::release);
  }
  if (!result) return tl::unexpected(fail(result.error()));
  return {};
}

Result<EncodedShot> RealDesktop::screenshot() {
  auto capture = computer_x11::capture_primary_screen();
  if (!capture) return tl::unexpected(capture.error());
  auto encoded = encode_screenshot(ImageView{capture->width, capture->height, capture->bgrx, Layout::bgrx},
                                   capture->width, capture->height);
  if (!encoded) return tl::unexpected(encoded.error());
  // Only a screenshot the agent receives moves the coordinates' origin.
  origin_ = Point{capture->x, capture->y};
  return encoded;
}

Result<void> RealDesktop::drag(std::int32_t x, std::int32_t y, std::int32_t to_x, std::int32_t to_y) {
  const Point end = absolute(to_x, to_y);
  if (auto allowed = computer_x11::check_point(end.x, end.y); !allowed) return allowed;
  if (auto aimed = aim(x, y); !aimed) return aimed;
  auto input = injector();
  if (!input) return tl::unexpected(input.error());
  if (auto pressed = (*input)->button(Button::left, Direction::press); !pressed) {
    return tl::unexpected(fail(pressed.error()));
  }
  auto moved = move_absolute(end);
  std::this_thread::sleep_for(aim_pause);
  auto released = (*input)->button(Button::left, Direction::release);
  if (!moved) return moved;
  if (!released) return tl::unexpected(fail(released.error()));
  return {};
}

Result<void> RealDesktop::click(std::int32_t x, std::int32_t y, std::string_view button, bool twice) {
  if (auto aimed = aim(x, y); !aimed) return aimed;
  const Button which = button == "middle" ? Button::middle : button == "right" ? Button::right : Button::left;
  auto input = injector();
  if (!input) return tl::unexpected(input.error());
  for (int i = 0; i < (twice ? 2 : 1); ++i) {
    if (i > 0) std::this_thread::sleep_for(double_click_pause);
    if (auto clicked = (*input)->button(which, Direction::click); !clicked) return tl::unexpected(fail(clicked.error()));
  }
  return {};
}

Result<void> RealDesktop::scroll(std::int32_t x, std::int32_t y, std::int32_t amount) {
  if (auto aimed = aim(x, y); !aimed) return aimed;
  auto input = injector();
  if (!input) return tl::unexpected(input.error());
  if (auto scrolled = (*input)->scroll(amount); !scrolled) return tl::unexpected(fail(scrolled.error()));
  return {};
}

Result<void> RealDesktop::move_to(std::int32_t x, std::int32_t y) { return move_absolute(absolute(x, y)); }

Result<void> RealDesktop::type_text(std::string_view text) {
  if (auto allowed = computer_x11::check_focus(); !allowed) return allowed;
  auto input = injector();
  if (!input) return tl::unexpected(input.error());
  if (auto typed = (*input)->type_text(text); !typed) return tl::unexpected(fail(typed.error()));
  return {};
}

computer_linux_atspi::Hooks x11_hooks() {
  return {[](std::uint32_t pid) { return computer_x11::is_brivane_pid(pid); },
          [](std::uint32_t pid) { return computer_x11::activate_pid(pid); }};
}

Result<Point> RealDesktop::ui_locate(std::uint64_t id) {
  auto at = atspi_.locate(id);
  if (!at) return tl::unexpected(at.error());
  // Wrapping, as the reader's centre is: any point stays a point.
  auto minus = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
  };
  return Point{minus(at->x, origin_.x), minus(at->y, origin_.y)};
}

Result<bool> RealDesktop::ui_press(std::uint64_t id) { return atspi_.press(id); }

}  // namespace computer_input
