// The accessibility reader: reads other applications' user interfaces over
// AT-SPI, which runs on a D-Bus bus of its own. It finds that bus through the
// session bus on the first snapshot, keeps the connection, walks one
// application's showing windows into a `UiTree` and numbers every node in an
// element table, so later actions can press, locate or focus a node by id.
//
// One thread uses a reader: the computer-use server's request thread. Every
// question blocks it for at most 700 ms; the reader drives its private GDBus
// connection from a main context of its own, which only the waiting thread
// iterates (GDBus's worker thread does the socket I/O). It never touches the
// process's shared bus objects, which would end the process when their bus
// closes. It writes no diagnostics.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "computer/desktop.hpp"
#include "computer/tree.hpp"

namespace computer_linux_atspi {

using computer_input::Result;
using namespace std::chrono_literals;

// One accessible object: its owner's unique name on the accessibility bus
// and its object path.
struct Element {
  std::string bus;
  std::string path;
  bool operator==(const Element&) const = default;
};

// One listed application.
struct App {
  Element root;
  std::vector<Element> windows;  // showing ones, ACTIVE ones first
  std::uint32_t pid = 0;
  bool active = false;
};

using Listing = std::vector<std::pair<App, std::string>>;

struct Extents {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A "Get" property reply: the variant's value when it holds a text or a
// signed 32-bit integer.
struct Property {
  std::optional<std::string> text;
  std::optional<std::int32_t> int32;
};

// Why a call gave nothing. Callers treat every kind alike except where an
// unanswered call must not be taken for a refusal (a pressed button whose
// application now shows a dialog).
enum class Miss { unconnected, failed, timed_out, mismatched };

template <class T>
using Answer = tl::expected<T, Miss>;

// What the reader asks of the X11 functions: whether a process runs our own
// executable (an error when that cannot be told), and to raise a process's
// window before measuring one of its elements.
struct Hooks {
  std::function<Result<bool>(std::uint32_t)> is_brivane_pid;
  std::function<Result<void>(std::uint32_t)> activate_pid;
};

struct Limits {
  std::chrono::milliseconds call = 700ms;
  std::chrono::milliseconds walk = 4000ms;
  std::chrono::milliseconds listing = 4000ms;
  std::chrono::milliseconds raise_pause = 220ms;
};

inline constexpr std::size_t table_cap = 3000;
inline constexpr std::uint64_t max_depth = 39;  // the deepest level whose children are read

inline constexpr std::string_view connect_text =
    "The accessibility service isn't running, so apps can't be read as text. Use `screenshot` and coordinates.";
inline constexpr std::string_view gone_text = "That element is gone. Take a new snapshot and use its refs.";
inline constexpr std::string_view wayland_text =
    "Under Wayland this control can't be pointed at from its ref, only pressed, and it doesn't support being "
    "pressed. Take a `screenshot` and use coordinates for it.";
inline constexpr std::string_view no_apps_text =
    "No app describes itself to the accessibility service. It may be switched off: the user can run `gsettings "
    "set org.gnome.desktop.interface toolkit-accessibility true` and reopen the app. Until then use `screenshot` "
    "and coordinates.";

// AT-SPI state bits, from the first word of a state set.
namespace state {
inline constexpr std::uint32_t active = 1u << 1;
inline constexpr std::uint32_t checked = 1u << 4;
inline constexpr std::uint32_t defunct = 1u << 6;
inline constexpr std::uint32_t editable = 1u << 7;
inline constexpr std::uint32_t focused = 1u << 12;
inline constexpr std::uint32_t selected = 1u << 23;
inline constexpr std::uint32_t sensitive = 1u << 24;
inline constexpr std::uint32_t showing = 1u << 25;
}  // namespace state

// A role name as "GetRoleName" gives it, reduced to the snapshot's role word;
// nothing for the roles left out with their subtree.
struct Role {
  std::string word;
  bool control = false;
};
std::optional<Role> role_of(std::string_view role_name, std::uint32_t states);

class Atspi {
 public:
  Atspi(bool wayland, Hooks hooks, Limits limits = {});
  ~Atspi();
  Atspi(Atspi&&) noexcept;
  Atspi& operator=(Atspi&&) noexcept;

  // One snapshot of the named application, or of the frontmost one.
  Result<computer_tree::UiTree> tree(const std::optional<std::string>& wanted);

  Result<Element> element(std::uint64_t id);
  Result<bool> press(std::uint64_t id);
  Result<computer_input::Point> locate(std::uint64_t id);
  Result<bool> focus(std::uint64_t id);

  // The applications that show a window, active ones first.
  Listing apps();
  std::string name(const Element& element);
  std::vector<Element> children(std::string_view destination, std::string_view path);

  // A question to one element; nothing is sent while unconnected.
  template <class T, class... Args>
  Answer<T> ask(const Element& element, std::string_view interface, std::string_view method, const Args&... args);

  // A question over the accessibility connection, under the call limit.
  template <class T, class... Args>
  Answer<T> call(std::string_view destination, std::string_view path, std::string_view interface,
                 std::string_view method, const Args&... args);

  bool connected() const;
  const std::vector<Element>& elements() const { return elements_; }
  std::optional<std::uint32_t> pid() const { return pid_; }
  bool wayland() const { return wayland_; }

 private:
  struct Bus;
  using Clock = std::chrono::steady_clock;

  Result<void> connection_step();
  std::optional<computer_tree::UiNode> node(Element element, std::uint64_t depth, Clock::time_point deadline,
                                            bool& truncated);
  std::optional<App> listed(const Element& root, Clock::time_point closes);
  bool descends_from_us(std::uint32_t pid);

  std::unique_ptr<Bus> bus_;  // runtime and connection, present together
  std::vector<Element> elements_;
  std::optional<std::uint32_t> pid_;
  bool wayland_ = false;
  Hooks hooks_;
  Limits limits_;
};

}  // namespace computer_linux_atspi
