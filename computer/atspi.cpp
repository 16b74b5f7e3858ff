#include "computer/atspi.hpp"

#include <thread>

#include "computer/detail/atspi_bus.hpp"

namespace computer_linux_atspi {
namespace {

tl::unexpected<std::string> gone() { return tl::unexpected(std::string(gone_text)); }

}  // namespace

Atspi::Atspi(bool wayland, Hooks hooks, Limits limits)
    : wayland_(wayland), hooks_(std::move(hooks)), limits_(limits) {}
Atspi::~Atspi() = default;
Atspi::Atspi(Atspi&&) noexcept = default;
Atspi& Atspi::operator=(Atspi&&) noexcept = default;

bool Atspi::connected() const { return bus_ != nullptr; }

Result<void> Atspi::connection_step() {
  // A bus that went away (stopped or restarted at a new address) is
  // dropped, so this step finds the current one.
  if (bus_ && g_dbus_connection_is_closed(bus_->bus.get())) bus_.reset();
  if (bus_) return {};
  auto fresh = std::make_unique<Bus>();
  auto bus = detail::connect(fresh->runtime.context, limits_.call);
  if (!bus) return tl::unexpected(bus.error());
  fresh->bus = std::move(*bus);
  bus_ = std::move(fresh);
  return {};
}

std::string Atspi::name(const Element& element) {
  auto name = ask<Property>(element, "org.freedesktop.DBus.Properties", "Get", "org.a11y.atspi.Accessible", "Name");
  if (!name || !name->text) return {};
  return std::move(*name->text);
}

std::vector<Element> Atspi::children(std::string_view destination, std::string_view path) {
  auto children = call<std::vector<Element>>(destination, path, "org.a11y.atspi.Accessible", "GetChildren");
  if (!children) return {};
  return std::move(*children);
}

Result<Element> Atspi::element(std::uint64_t id) {
  if (id >= elements_.size()) return gone();
  Element element = elements_[id];
  auto states = ask<std::vector<std::uint32_t>>(element, "org.a11y.atspi.Accessible", "GetState");
  if (!states) return gone();
  if (!states->empty() && ((*states)[0] & state::defunct)) return gone();
  return element;
}

Result<bool> Atspi::press(std::uint64_t id) {
  auto element = this->element(id);
  if (!element) return tl::unexpected(element.error());
  auto count = ask<Property>(*element, "org.freedesktop.DBus.Properties", "Get", "org.a11y.atspi.Action", "NActions");
  if (!count || !count->int32 || *count->int32 <= 0) return false;
  auto done = ask<bool>(*element, "org.a11y.atspi.Action", "DoAction", std::int32_t{0});
  if (done) return *done;
  // No answer in time: the action may have opened a modal dialog that keeps
  // the application busy, so it counts as done. A refusal, or a message
  // that never left, does not: the caller then clicks the element instead.
  return done.error() == Miss::timed_out || done.error() == Miss::mismatched;
}

Result<computer_input::Point> Atspi::locate(std::uint64_t id) {
  auto element = this->element(id);
  if (!element) return tl::unexpected(element.error());
  if (wayland_) return tl::unexpected(std::string(wayland_text));
  if (pid_) {
    // Raising is a courtesy to the user watching; the extents do not need it.
    if (hooks_.activate_pid) (void)hooks_.activate_pid(*pid_);
    std::this_thread::sleep_for(limits_.raise_pause);
  }
  auto box = ask<Extents>(*element, "org.a11y.atspi.Component", "GetExtents", std::uint32_t{0});
  if (!box || box->width <= 0 || box->height <= 0) return gone();
  // Wrapping adds, as the coordinates of a misbehaving application may sit
  // anywhere in the 32-bit range.
  auto wrap = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  };
  return computer_input::Point{wrap(box->x, box->width / 2), wrap(box->y, box->height / 2)};
}

Result<bool> Atspi::focus(std::uint64_t id) {
  if (!wayland_) return false;
  auto element = this->element(id);
  if (!element) return tl::unexpected(element.error());
  auto took = ask<bool>(*element, "org.a11y.atspi.Component", "GrabFocus");
  return took.value_or(false);
}

}  // namespace computer_linux_atspi
