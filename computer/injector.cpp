#include "computer/injector.hpp"

#include <algorithm>
#include <thread>

#include <glib.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "computer/detail/xcb_reply.hpp"
#include "computer/unicode.hpp"
#include "computer/x11_support.hpp"

namespace computer_input {

using computer_x11::detail::reply;

namespace {

using Keycode = std::uint8_t;
using Keysym = std::uint32_t;

constexpr Keysym shift_keysym = 0xFFE1;

// The character a keysym types, for the keysyms a layout uses for text.
std::optional<char32_t> keysym_char(Keysym keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return keysym;
  if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) return keysym & 0x00FFFFFF;
  if (keysym == 0x20AC) return U'\u20AC';  // EuroSign predates the Unicode keysyms
  return std::nullopt;
}

// Control characters of a text stand for the keys that make them.
std::optional<Keysym> control_keysym(char32_t c) {
  switch (c) {
    case U'\b': return 0xFF08;
    case U'\t': return 0xFF09;
    case U'\n':
    case U'\r': return 0xFF0D;
    case 0x1B: return 0xFF1B;
    case 0x7F: return 0xFFFF;
    default: return std::nullopt;
  }
}

struct Stroke {
  Keycode keycode = 0;
  bool shift = false;
  bool letter = false;  // a lower-case plain and upper-case shifted keysym: Caps Lock swaps them
};

// The plain and the shifted keysym of a key.
struct Pair {
  Keysym plain = 0;
  Keysym shifted = 0;
  bool operator==(const Pair&) const = default;
};

// A remapped key types a cased letter like any letter key: the lower case
// plain, the upper case shifted, so Caps Lock works on it as on the others.
Pair pair_for(Keysym keysym, bool* shifted) {
  *shifted = false;
  auto c = keysym_char(keysym);
  if (!c) return {keysym, keysym};
  const char32_t lower = g_unichar_tolower(*c);
  const char32_t upper = g_unichar_toupper(*c);
  if (lower == upper || (*c != lower && *c != upper)) return {keysym, keysym};
  *shifted = *c == upper;
  return {char_keysym(lower), char_keysym(upper)};
}

struct Held {
  Key key;
  Keycode keycode = 0;
  bool shift_added = false;
};

}  // namespace

struct Injector::State {
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection{nullptr, xcb_disconnect};
  xcb_window_t root = 0;
  Keycode min_keycode = 8;
  Keycode max_keycode = 255;
  std::uint8_t per = 0;          // keysyms per key code
  std::vector<Keysym> keysyms;   // per × (max − min + 1), from min_keycode on
  std::vector<Keycode> spares;   // key codes without any keysym, unused by us
  std::vector<std::pair<Keycode, Pair>> remapped;  // spares in use, least recently used first
  std::vector<Held> held;

  xcb_connection_t* get() const { return connection.get(); }

  Result<void> checked(xcb_void_cookie_t cookie) {
    if (auto* error = xcb_request_check(get(), cookie)) {
      computer_x11::detail::Owned<xcb_generic_error_t> owned(error);
      return tl::unexpected(computer_x11::fail(*error));
    }
    if (xcb_connection_has_error(get()) != 0) return tl::unexpected(computer_x11::fail(get()));
    return {};
  }

  Result<void> fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
    return checked(xcb_test_fake_input_checked(get(), type, detail, XCB_CURRENT_TIME, root, x, y, 0));
  }

  Keysym at(Keycode keycode, std::size_t column) const {
    if (column >= per || keycode < min_keycode) return 0;
    return keysyms[(keycode - min_keycode) * std::size_t{per} + column];
  }

  // Spares remapped by one call stay so until the next call that presses
  // keys with none held, or until the injector closes. A client reads the
  // mapping when it handles a key event, not when the event was sent: one
  // busy for longer than the pause would read a spare already restored and
  // type nothing. Then the mapping is read again, so a layout switched
  // between calls is seen.
  Result<void> fresh_mapping() {
    // A spare that could not be restored reads as a key of the layout.
    [[maybe_unused]] auto restored = restore_spares();
    return load_mapping();
  }

  Result<void> load_mapping() {
    const xcb_setup_t* setup = xcb_get_setup(get());
    min_keycode = setup->min_keycode;
    max_keycode = setup->max_keycode;
    auto mapping = reply(get(), xcb_get_keyboard_mapping(get(), min_keycode, max_keycode - min_keycode + 1),
                         xcb_get_keyboard_mapping_reply);
    if (!mapping) return tl::unexpected(mapping.error());
    per = (*mapping)->keysyms_per_keycode;
    const auto* values = xcb_get_keyboard_mapping_keysyms(mapping->get());
    keysyms.assign(values, values + xcb_get_keyboard_mapping_keysyms_length(mapping->get()));
    spares.clear();
    // Highest first out: the low key codes of the keyboard's own range are the
    // likelier to be read by something else.
    for (int keycode = min_keycode; keycode <= max_keycode; ++keycode) {
      bool empty = true;
      for (std::size_t column = 0; column < per; ++column) empty = empty && at(static_cast<Keycode>(keycode), column) == 0;
      if (empty) spares.push_back(static_cast<Keycode>(keycode));
    }
    return {};
  }

  // The first key code with `matches` on its plain level, else on its
  // shifted level (group one).
  template <class Match>
  std::optional<Stroke> find(Match matches) const {
    for (std::size_t column = 0; column < std::min<std::size_t>(2, per); ++column) {
      for (int keycode = min_keycode; keycode <= max_keycode; ++keycode) {
        if (matches(at(static_cast<Keycode>(keycode), column))) {
          return Stroke{static_cast<Keycode>(keycode), column == 1, false};
        }
      }
    }
    return std::nullopt;
  }

  // Caps Lock swaps the two levels of a letter key, and only of those.
  bool is_letter_key(Keycode keycode) const {
    auto lower = keysym_char(at(keycode, 0));
    if (!lower || !g_unichar_islower(*lower)) return false;
    Keysym shifted = at(keycode, 1);
    auto upper = shifted == 0 ? std::optional<char32_t>(g_unichar_toupper(*lower)) : keysym_char(shifted);
    return upper && *upper != *lower && *upper == g_unichar_toupper(*lower);
  }

  Result<void> set_mapping(Keycode keycode, Pair pair) {
    // One group of two levels: XKB wraps every other group onto it, and
    // more columns would make it invent level-three types for the key.
    const Keysym row[] = {pair.plain, pair.shifted};
    return checked(xcb_change_keyboard_mapping_checked(get(), 1, keycode, 2, row));
  }

  // A spare key code that types `pair`, remapped for it when it is not yet.
  Result<Keycode> remap(Pair pair) {
    auto in_use = std::find_if(remapped.begin(), remapped.end(), [&](const auto& entry) { return entry.second == pair; });
    if (in_use != remapped.end()) {
      auto entry = *in_use;
      remapped.erase(in_use);
      remapped.push_back(entry);
      return entry.first;
    }
    Keycode keycode = 0;
    if (!spares.empty()) {
      keycode = spares.back();
      spares.pop_back();
    } else {
      auto oldest = std::find_if(remapped.begin(), remapped.end(), [&](const auto& entry) {
        return std::none_of(held.begin(), held.end(), [&](const Held& h) { return h.keycode == entry.first; });
      });
      if (oldest == remapped.end()) return tl::unexpected(std::string("the keyboard mapping has no spare key code left"));
      keycode = oldest->first;
      remapped.erase(oldest);
      // Its last key event must be read with the mapping it was sent under.
      std::this_thread::sleep_for(remap_pause);
    }
    if (auto done = set_mapping(keycode, pair); !done) {
      spares.push_back(keycode);
      return tl::unexpected(done.error());
    }
    remapped.emplace_back(keycode, pair);
    // The change has reached the server (the check was a round trip); the
    // target still has to read it before the key event.
    std::this_thread::sleep_for(remap_pause);
    return keycode;
  }

  Result<void> restore_spares() {
    if (remapped.empty()) return {};
    std::this_thread::sleep_for(remap_pause);
    Result<void> result;
    for (const auto& [keycode, pair] : remapped) {
      auto done = set_mapping(keycode, Pair{});
      if (done) spares.push_back(keycode);
      if (!done && result) result = done;
    }
    remapped.clear();
    return result;
  }

  Result<Stroke> stroke(Key key) {
    std::optional<Stroke> found;
    Keysym wanted = keysym(key);
    if (key.name == Key::Name::character && !control_keysym(key.character)) {
      found = find([&](Keysym candidate) { return keysym_char(candidate) == key.character; });
    } else {
      if (key.name == Key::Name::character) wanted = *control_keysym(key.character);
      found = find([&](Keysym candidate) { return candidate == wanted; });
    }
    if (found) {
      found->letter = is_letter_key(found->keycode);
      return *found;
    }
    bool shifted = false;
    const Pair pair = pair_for(wanted, &shifted);
    auto keycode = remap(pair);
    if (!keycode) return tl::unexpected(keycode.error());
    return Stroke{*keycode, shifted, pair.plain != pair.shifted};
  }

  Result<Keycode> shift_keycode() const {
    auto found = find([](Keysym candidate) { return candidate == shift_keysym; });
    if (!found) return tl::unexpected(std::string("the keyboard mapping has no Shift key"));
    return found->keycode;
  }

  Result<bool> caps_lock_on() {
    auto pointer = reply(get(), xcb_query_pointer(get(), root), xcb_query_pointer_reply);
    if (!pointer) return tl::unexpected(pointer.error());
    return ((*pointer)->mask & XCB_MOD_MASK_LOCK) != 0;
  }

  // One key down and up, with Shift around it when asked for.
  Result<void> tap(Stroke stroke, Keycode shift) {
    if (stroke.shift) {
      if (auto done = fake(XCB_KEY_PRESS, shift); !done) return done;
    }
    auto result = fake(XCB_KEY_PRESS, stroke.keycode);
    if (result) result = fake(XCB_KEY_RELEASE, stroke.keycode);
    if (stroke.shift) {
      auto released = fake(XCB_KEY_RELEASE, shift);
      if (result) result = released;
    }
    return result;
  }
};

Injector::Injector(std::unique_ptr<State> state) : state_(std::move(state)) {}
Injector::Injector(Injector&&) noexcept = default;
Injector& Injector::operator=(Injector&&) noexcept = default;
Injector::~Injector() {
  // A mapping of ours must not outlive us.
  if (state_ && state_->connection) [[maybe_unused]] auto restored = state_->restore_spares();
}

Result<Injector> Injector::connect(const char* display) {
  auto state = std::make_unique<State>();
  int screen = 0;
  state->connection.reset(xcb_connect(display, &screen));
  if (xcb_connection_has_error(state->get()) != 0) return tl::unexpected(computer_x11::fail(state->get()));
  const auto* xtest = xcb_get_extension_data(state->get(), &xcb_test_id);
  if (xtest == nullptr || !xtest->present) {
    return tl::unexpected(std::string("the X server has no XTEST extension, which input needs"));
  }
  // Where the pointer is moved to and read from.
  state->root = computer_x11::screen_root(state->get(), screen);
  if (auto loaded = state->load_mapping(); !loaded) return tl::unexpected(loaded.error());
  return Injector(std::move(state));
}

Result<Point> Injector::pointer() {
  auto pointer = reply(state_->get(), xcb_query_pointer(state_->get(), state_->root), xcb_query_pointer_reply);
  if (!pointer) return tl::unexpected(pointer.error());
  return Point{(*pointer)->root_x, (*pointer)->root_y};
}

Result<void> Injector::move_to(std::int32_t x, std::int32_t y) {
  auto clamp = [](std::int32_t v) { return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX)); };
  // XTEST motion keeps the pointer on the screen it is on unless the server
  // lays its screens out side by side (Xvfb does not); a warp onto the root
  // of our screen brings it over first.
  auto pointer = reply(state_->get(), xcb_query_pointer(state_->get(), state_->root), xcb_query_pointer_reply);
  if (!pointer) return tl::unexpected(pointer.error());
  if (!(*pointer)->same_screen) {
    auto warped = state_->checked(
        xcb_warp_pointer_checked(state_->get(), XCB_NONE, state_->root, 0, 0, 0, 0, clamp(x), clamp(y)));
    if (!warped) return warped;
  }
  return state_->fake(XCB_MOTION_NOTIFY, 0, clamp(x), clamp(y));
}

Result<void> Injector::button(Button button, Direction direction) {
  const auto detail = static_cast<std::uint8_t>(button);
  if (direction != Direction::release) {
    if (auto done = state_->fake(XCB_BUTTON_PRESS, detail); !done) return done;
  }
  if (direction == Direction::press) return {};
  return state_->fake(XCB_BUTTON_RELEASE, detail);
}

Result<void> Injector::scroll(std::int32_t notches) {
  // The wheel is buttons 4 (up) and 5 (down), one click a notch.
  const Button wheel = static_cast<Button>(notches < 0 ? 4 : 5);
  const std::int64_t count = notches < 0 ? -std::int64_t{notches} : notches;
  for (std::int64_t i = 0; i < count; ++i) {
    if (auto done = button(wheel, Direction::click); !done) return done;
  }
  return {};
}

Result<void> Injector::key(Key key, Direction direction) {
  State& s = *state_;
  if (direction == Direction::click) {
    if (auto done = this->key(key, Direction::press); !done) return done;
    return this->key(key, Direction::release);
  }
  if (direction == Direction::release) {
    auto held = std::find_if(s.held.rbegin(), s.held.rend(), [&](const Held& h) { return h.key == key; });
    if (held == s.held.rend()) return {};
    Held up = *held;
    s.held.erase(std::next(held).base());
    auto result = s.fake(XCB_KEY_RELEASE, up.keycode);
    if (up.shift_added) {
      auto shift = s.shift_keycode();
      auto released = shift ? s.fake(XCB_KEY_RELEASE, *shift) : Result<void>(tl::unexpected(shift.error()));
      if (result) result = released;
    }
    return result;
  }
  if (s.held.empty()) {
    if (auto fresh = s.fresh_mapping(); !fresh) return fresh;
  }
  auto stroke = s.stroke(key);
  if (!stroke) return tl::unexpected(stroke.error());
  bool shift_held = std::any_of(s.held.begin(), s.held.end(), [](const Held& h) { return h.key == Key::named(Key::Name::shift); });
  Held down{key, stroke->keycode, stroke->shift && !shift_held};
  if (down.shift_added) {
    auto shift = s.shift_keycode();
    if (!shift) return tl::unexpected(shift.error());
    if (auto done = s.fake(XCB_KEY_PRESS, *shift); !done) return done;
  }
  if (auto done = s.fake(XCB_KEY_PRESS, down.keycode); !done) {
    if (down.shift_added) [[maybe_unused]] auto released = s.fake(XCB_KEY_RELEASE, *s.shift_keycode());
    return done;
  }
  s.held.push_back(down);
  return {};
}

Result<void> Injector::type_text(std::string_view text) {
  State& s = *state_;
  if (s.held.empty()) {
    if (auto fresh = s.fresh_mapping(); !fresh) return fresh;
  }
  auto shift = s.shift_keycode();
  if (!shift) return tl::unexpected(shift.error());
  auto lock = s.caps_lock_on();
  if (!lock) return tl::unexpected(lock.error());
  Result<void> result;
  for (std::size_t at = 0; at < text.size() && result;) {
    char32_t c = computer_text::next_char(text, at);
    // A Windows line end is one Return.
    if (c == U'\r' && at < text.size() && text[at] == '\n') continue;
    auto stroke = s.stroke(Key::of(c));
    if (!stroke) {
      result = tl::unexpected(stroke.error());
      break;
    }
    if (*lock && stroke->letter) stroke->shift = !stroke->shift;
    result = s.tap(*stroke, *shift);
  }
  return result;
}

}  // namespace computer_input
