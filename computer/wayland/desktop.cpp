#include "computer/wayland/desktop.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "computer/unicode.hpp"
#include "computer/x11_support.hpp"
#include "computer/wayland/session.hpp"
#include "computer/wayland/token.hpp"

namespace computer_wayland {
namespace {

constexpr std::int32_t left_button = 272;
constexpr std::int32_t right_button = 273;
constexpr std::int32_t middle_button = 274;
constexpr std::uint32_t pressed = 1;
constexpr std::uint32_t released = 0;

constexpr std::string_view allow_hint =
    "Screen control isn't allowed. Ask the user to open Settings > Computer use in Brivane and click Allow screen "
    "control.";
constexpr std::string_view stopped =
    "Stopped: the user ended screen sharing from the system menu. End the task and tell them.";

// When the user last ended the sharing; set by stop watches on the runtime's
// worker, read and cleared by `check_stop`.
struct StopMark {
  std::mutex mutex;
  std::optional<Clock::time_point> at;
};

GVariant* no_options() { return g_variant_new("a{sv}", nullptr); }

}  // namespace

std::uint32_t char_keysym(char32_t c) {
  if (c == U'\t') return 0xFF09;
  if (c == U'\n' || c == U'\r') return 0xFF0D;
  return computer_input::char_keysym(c);
}

std::uint32_t keysym(const computer_input::Key& key) {
  if (key.name == computer_input::Key::Name::character) return char_keysym(key.character);
  return computer_input::keysym(key);
}

namespace {

// Our own processes are told by their executable; there is no window to
// raise on Wayland (locating fails there before any raising).
computer_linux_atspi::Hooks wayland_hooks() {
  return {[](std::uint32_t pid) { return computer_x11::is_brivane_pid(pid); }, nullptr};
}

}  // namespace

struct WaylandDesktop::Inner {
  Timing timing;
  computer_linux_atspi::Atspi atspi{is_wayland_session(), wayland_hooks()};
  std::unique_ptr<Runtime> runtime;
  std::optional<Bridge> bridge;
  std::mutex shared_mutex;
  Shared shared;
  std::shared_ptr<StopMark> stop = std::make_shared<StopMark>();

  std::mutex idle_mutex;
  std::condition_variable idle_wake;
  bool ending = false;
  std::thread idle_closer;

  // Our own Close: the session's watch must not take it for the user's stop.
  void close(std::optional<PortalSession>& session, const std::shared_ptr<std::atomic<bool>>& closing) {
    if (!session) return;
    if (closing) *closing = true;
    close_session(*runtime, *session->session);
    session.reset();
  }

  // A portal call on the session failed: stop using it, and close it so the
  // portal does not keep a session nobody drives.
  void drop() { close(shared.session, shared.closing); }

  Result<PortalSession*> ensure() {
    shared.last_used = Clock::now();
    if (shared.session) return &*shared.session;
    auto opened = open_session(*runtime, read_token(), timing.answer_limit);
    if (!opened) {
      if (!read_token()) return tl::unexpected(opened.error() + " " + std::string(allow_hint));
      return tl::unexpected(opened.error());
    }
    auto closing = std::make_shared<std::atomic<bool>>(false);
    watch_closed(*runtime, opened->session, [closing, stop = stop] {
      if (*closing) return;
      std::lock_guard lock(stop->mutex);
      stop->at = Clock::now();
    });
    shared.session = std::move(*opened);
    shared.closing = std::move(closing);
    return &*shared.session;
  }

  // Ensures a session and sends one Notify* call with the session handle and
  // empty options before `rest`, all under the session lock.
  template <class Args>
  Result<void> notify(const char* method, const char* rest_type, Args rest) {
    std::lock_guard lock(shared_mutex);
    auto session = ensure();
    if (!session) return tl::unexpected(session.error());
    std::string type = std::string("(o@a{sv}") + rest_type + ")";
    GVariant* args = rest(type.c_str(), (*session)->session->path.c_str(), **session);
    auto done = call(*runtime, (*session)->remote, method, args);
    if (!done) {
      drop();
      return tl::unexpected(fail(done.error()));
    }
    return {};
  }

  void idle_loop() {
    for (;;) {
      {
        std::unique_lock lock(idle_mutex);
        if (idle_wake.wait_for(lock, timing.idle_tick, [&] { return ending; })) return;
      }
      std::lock_guard lock(shared_mutex);
      if (Clock::now() - shared.last_used < timing.idle_after) continue;
      close(shared.session, shared.closing);
    }
  }

  ~Inner() {
    {
      std::lock_guard lock(idle_mutex);
      ending = true;
    }
    idle_wake.notify_all();
    if (idle_closer.joinable()) idle_closer.join();
    std::lock_guard lock(shared_mutex);
    close(shared.session, shared.closing);
    // The runtime goes last: it ends the stop watches before its worker stops.
  }
};

Result<WaylandDesktop> WaylandDesktop::create(Timing timing) {
  auto made = runtime();
  if (!made) return tl::unexpected(made.error());
  auto inner = std::make_unique<Inner>();
  inner->timing = timing;
  inner->runtime = std::move(*made);
  inner->shared.last_used = Clock::now();
  inner->bridge = bridge_from_env();
  inner->idle_closer = std::thread([raw = inner.get()] { raw->idle_loop(); });
  return WaylandDesktop(std::move(inner));
}

WaylandDesktop::WaylandDesktop(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}
WaylandDesktop::WaylandDesktop(WaylandDesktop&&) noexcept = default;
WaylandDesktop& WaylandDesktop::operator=(WaylandDesktop&&) noexcept = default;
WaylandDesktop::~WaylandDesktop() = default;

Result<void> WaylandDesktop::motion(std::int32_t x, std::int32_t y) {
  return inner_->notify("NotifyPointerMotionAbsolute", "udd",
                        [x, y](const char* type, const char* path, const PortalSession& session) {
                          double at_x = std::clamp(x, 0, session.size.width - 1);
                          double at_y = std::clamp(y, 0, session.size.height - 1);
                          return g_variant_new(type, path, no_options(), session.node, at_x, at_y);
                        });
}

Result<void> WaylandDesktop::button(std::int32_t code, std::uint32_t state) {
  return inner_->notify("NotifyPointerButton", "iu", [code, state](const char* type, const char* path, const auto&) {
    return g_variant_new(type, path, no_options(), code, state);
  });
}

Result<void> WaylandDesktop::key(std::uint32_t sym, std::uint32_t state) {
  return inner_->notify("NotifyKeyboardKeysym", "iu", [sym, state](const char* type, const char* path, const auto&) {
    return g_variant_new(type, path, no_options(), static_cast<std::int32_t>(sym), state);
  });
}

Result<void> WaylandDesktop::guard(std::string_view kind) { return computer_wayland::guard(inner_->bridge, kind); }

Result<void> WaylandDesktop::check_stop() {
  std::lock_guard lock(inner_->stop->mutex);
  auto& at = inner_->stop->at;
  if (!at) return {};
  if (Clock::now() - *at >= inner_->timing.stop_hold) {
    at.reset();
    return {};
  }
  return tl::unexpected(std::string(stopped));
}

Result<void> WaylandDesktop::press_keys(std::string_view text) {
  if (auto allowed = guard("focus"); !allowed) return allowed;
  auto keys = computer_input::parse_keys(text);
  if (!keys) return tl::unexpected(keys.error());
  std::vector<std::uint32_t> syms;
  for (const auto& k : *keys) syms.push_back(computer_wayland::keysym(k));

  std::vector<std::uint32_t> held;
  Result<void> outcome;
  for (std::size_t i = 0; i + 1 < syms.size() && outcome; ++i) {
    outcome = key(syms[i], pressed);
    if (outcome) held.push_back(syms[i]);
  }
  if (outcome) {
    outcome = key(syms.back(), pressed);
    if (outcome) outcome = key(syms.back(), released);
  }
  for (auto it = held.rbegin(); it != held.rend(); ++it) [[maybe_unused]] auto ignored = key(*it, released);
  return outcome;
}

Result<computer_input::EncodedShot> WaylandDesktop::screenshot() {
  int remote = -1;
  std::uint32_t node = 0;
  Size size;
  {
    std::lock_guard lock(inner_->shared_mutex);
    auto session = inner_->ensure();
    if (!session) return tl::unexpected(session.error());
    auto opened = open_pipewire_remote(*inner_->runtime, **session);
    if (!opened) {
      inner_->drop();
      return tl::unexpected(fail(opened.error()));
    }
    remote = *opened;
    node = (*session)->node;
    size = (*session)->size;
  }
  return capture(remote, node, size.width, size.height, inner_->timing.capture);
}

Result<void> WaylandDesktop::drag(std::int32_t x, std::int32_t y, std::int32_t to_x, std::int32_t to_y) {
  // The end point is asked about before the pointer goes to the start.
  for (auto [px, py] : {std::pair{to_x, to_y}, std::pair{x, y}}) {
    if (auto moved = motion(px, py); !moved) return moved;
    std::this_thread::sleep_for(inner_->timing.pointer_pause);
    if (auto allowed = guard("point"); !allowed) return allowed;
  }
  if (auto down = button(left_button, pressed); !down) return down;
  auto moved = motion(to_x, to_y);
  std::this_thread::sleep_for(inner_->timing.pointer_pause);
  auto up = button(left_button, released);
  if (!moved) return moved;
  return up;
}

Result<void> WaylandDesktop::click(std::int32_t x, std::int32_t y, std::string_view name, bool twice) {
  if (auto moved = motion(x, y); !moved) return moved;
  std::this_thread::sleep_for(inner_->timing.pointer_pause);
  if (auto allowed = guard("point"); !allowed) return allowed;
  std::int32_t code = name == "middle" ? middle_button : name == "right" ? right_button : left_button;
  for (int times = twice ? 2 : 1; times > 0; --times) {
    if (auto down = button(code, pressed); !down) return down;
    if (auto up = button(code, released); !up) return up;
  }
  return {};
}

Result<void> WaylandDesktop::scroll(std::int32_t x, std::int32_t y, std::int32_t amount) {
  if (auto moved = motion(x, y); !moved) return moved;
  std::this_thread::sleep_for(inner_->timing.pointer_pause);
  if (auto allowed = guard("point"); !allowed) return allowed;
  return inner_->notify("NotifyPointerAxisDiscrete", "ui", [amount](const char* type, const char* path, const auto&) {
    return g_variant_new(type, path, no_options(), 0u, amount);
  });
}

Result<void> WaylandDesktop::move_to(std::int32_t x, std::int32_t y) { return motion(x, y); }

Result<void> WaylandDesktop::type_text(std::string_view text) {
  if (auto allowed = guard("focus"); !allowed) return allowed;
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t sym = char_keysym(computer_text::next_char(text, at));
    if (auto down = key(sym, pressed); !down) return down;
    if (auto up = key(sym, released); !up) return up;
  }
  return {};
}

computer_linux_atspi::Atspi& WaylandDesktop::atspi() { return inner_->atspi; }

Result<computer_input::Point> WaylandDesktop::ui_locate(std::uint64_t element) { return inner_->atspi.locate(element); }

Result<bool> WaylandDesktop::ui_press(std::uint64_t element) { return inner_->atspi.press(element); }

}  // namespace computer_wayland
