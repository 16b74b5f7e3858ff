// The seam between the computer-use server and the desktop it drives. A back
// end is any type that satisfies `Desktop`; the server is a template over it,
// so calls are bound at compile time. Coordinates are screen pixels relative
// to the top-left corner of the monitor of the latest screenshot. Every
// operation answers its value or a sentence for the agent, which the server
// passes on unchanged. Back ends are used from the server's one thread only.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "computer/tree.hpp"

namespace computer_input {

template <class T>
using Result = tl::expected<T, std::string>;

struct EncodedShot {
  std::string data;  // JPEG in standard base64 with padding
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint32_t screen_w = 0;
  std::uint32_t screen_h = 0;
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// The ten operations, in this order.
template <class D>
concept Desktop = requires(D& d, std::string_view text, std::int32_t n, bool flag, std::uint64_t id) {
  { d.check_stop() } -> std::same_as<Result<void>>;
  { d.press_keys(text) } -> std::same_as<Result<void>>;
  { d.screenshot() } -> std::same_as<Result<EncodedShot>>;
  { d.drag(n, n, n, n) } -> std::same_as<Result<void>>;
  { d.click(n, n, text, flag) } -> std::same_as<Result<void>>;
  { d.scroll(n, n, n) } -> std::same_as<Result<void>>;
  { d.move_to(n, n) } -> std::same_as<Result<void>>;
  { d.type_text(text) } -> std::same_as<Result<void>>;
  { d.ui_locate(id) } -> std::same_as<Result<Point>>;
  { d.ui_press(id) } -> std::same_as<Result<bool>>;
};

// The accessibility reader a back end owns, reached through `atspi()`.
// `tree` reads the named app, or the frontmost one; `focus` asks an element
// of the latest tree to take the keyboard focus and answers whether it did
// (a reader that cannot focus this way answers false at once).
template <class R>
concept Reader = requires(R& r, const std::optional<std::string>& app, std::uint64_t id) {
  { r.tree(app) } -> std::same_as<Result<computer_tree::UiTree>>;
  { r.focus(id) } -> std::same_as<Result<bool>>;
};

template <class D>
concept HasReader = requires(D& d) {
  { d.atspi() } -> Reader;
};

// Stands in when no back end could start: every action and screenshot fails
// with the reason, every element action and snapshot with the refs text.
class Unavailable {
 public:
  explicit Unavailable(std::string reason) : reason_(std::move(reason)) {}

  const std::string& reason() const { return reason_; }

  Result<void> check_stop() { return fail(); }
  Result<void> press_keys(std::string_view) { return fail(); }
  Result<EncodedShot> screenshot() { return fail(); }
  Result<void> drag(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return fail(); }
  Result<void> click(std::int32_t, std::int32_t, std::string_view, bool) { return fail(); }
  Result<void> scroll(std::int32_t, std::int32_t, std::int32_t) { return fail(); }
  Result<void> move_to(std::int32_t, std::int32_t) { return fail(); }
  Result<void> type_text(std::string_view) { return fail(); }
  Result<Point> ui_locate(std::uint64_t) { return tl::unexpected(no_refs()); }
  Result<bool> ui_press(std::uint64_t) { return tl::unexpected(no_refs()); }

  static std::string no_refs() {
    return "`snapshot` and refs aren't available on this system. Use `screenshot` and coordinates.";
  }

 private:
  tl::unexpected<std::string> fail() const { return tl::unexpected("Computer use can't run: " + reason_); }

  std::string reason_;
};

static_assert(Desktop<Unavailable>);
static_assert(!HasReader<Unavailable>);

}  // namespace computer_input
