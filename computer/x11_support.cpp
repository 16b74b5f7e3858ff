#include "computer/x11_support.hpp"

#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>
#include <xcb/randr.h>

#include "computer/detail/xcb_reply.hpp"
#include "computer/wayland/session.hpp"

namespace computer_x11 {

using detail::reply;

std::shared_ptr<CaptureMemory> make_capture_memory();  // with the capture

namespace {

struct Cell {
  Result<X11> value = tl::unexpected(std::string());
};

// Filled once by the first user; never refilled, never closed.
std::atomic<const Cell*> filled{nullptr};

const Cell& cell() {
  static const Cell the_cell{X11::open()};
  filled.store(&the_cell, std::memory_order_release);
  return the_cell;
}

// Whether the X server is one whose window pids we may read as ours: on a
// local socket the kernel gives the server's pid as seen from our pid
// namespace, 0 when the server runs outside it; a TCP display cannot tell.
bool server_shares_pid_namespace(xcb_connection_t* connection) {
  int fd = xcb_get_file_descriptor(connection);
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  if (address.ss_family != AF_UNIX) return true;
  ucred peer{};
  socklen_t peer_length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_length) != 0) return false;
  return peer.pid != 0;
}

std::string_view error_name(std::uint8_t code) {
  static constexpr std::string_view names[] = {
      "",          "BadRequest", "BadValue",  "BadWindow", "BadPixmap",   "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",  "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName", "BadLength",   "BadImplementation",
  };
  if (code > 0 && code < std::size(names)) return names[code];
  return "";
}

}  // namespace

std::optional<std::string> unsupported_reason() {
  // Under Wayland an X display is XWayland at best: input sent there would
  // not reach the user's native windows.
  const char* display = std::getenv("DISPLAY");
  if (computer_wayland::is_wayland_session() || display == nullptr || *display == '\0') {
    return "Computer use needs a graphical session (X11 or Wayland).";
  }
  return std::nullopt;
}

Result<X11> X11::open(const char* display) {
  int screen = 0;
  std::shared_ptr<xcb_connection_t> connection(xcb_connect(display, &screen), xcb_disconnect);
  if (xcb_connection_has_error(connection.get()) != 0) return tl::unexpected(fail(connection.get()));
  X11 x11;
  x11.connection = connection;
  x11.root = screen_root(connection.get(), screen);
  for (auto [name, slot] : {std::pair{"WM_STATE", &x11.wm_state}, std::pair{"_NET_WM_PID", &x11.net_wm_pid},
                            std::pair{"_NET_ACTIVE_WINDOW", &x11.net_active_window}}) {
    auto value = atom(connection.get(), name);
    if (!value) return tl::unexpected(value.error());
    *slot = *value;
  }
  x11.pids_trusted = server_shares_pid_namespace(connection.get());
  x11.capture_memory = make_capture_memory();
  // GetMonitors is a RandR 1.5 request; a server answers it only to a client
  // that announced that version.
  if (const auto* randr = xcb_get_extension_data(connection.get(), &xcb_randr_id); randr && randr->present) {
    std::free(xcb_randr_query_version_reply(connection.get(), xcb_randr_query_version(connection.get(), 1, 5), nullptr));
  }
  return x11;
}

Result<std::optional<std::uint32_t>> X11::pid(Window window) const {
  auto property = reply(get(), xcb_get_property(get(), 0, window, net_wm_pid, XCB_ATOM_CARDINAL, 0, 1),
                        xcb_get_property_reply);
  if (!property) return tl::unexpected(property.error());
  if ((*property)->format != 32 || xcb_get_property_value_length(property->get()) < 4) return std::nullopt;
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(property->get()));
}

Result<void> init() {
  if (auto reason = unsupported_reason()) return tl::unexpected(*reason);
  if (auto x11 = connect(); !x11) return tl::unexpected(x11.error());
  return {};
}

Result<X11> connect() { return cell().value; }

Result<Atom> atom(xcb_connection_t* connection, std::string_view name) {
  auto interned = reply(connection,
                        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
                        xcb_intern_atom_reply);
  if (!interned) return tl::unexpected(interned.error());
  return (*interned)->atom;
}

Window screen_root(xcb_connection_t* connection, int number) {
  // xcb_connect refuses a display name whose screen the server lacks, so
  // the number is always within the list.
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (; number > 0 && screens.rem > 1; --number) xcb_screen_next(&screens);
  return screens.data->root;
}

std::string fail(const xcb_generic_error_t& error) {
  auto name = error_name(error.error_code);
  std::string what = name.empty() ? fmt::format("error {}", error.error_code) : std::string(name);
  return fmt::format("the X server refused a request: {} (request {}.{}, value {})", what, error.major_code,
                     error.minor_code, error.resource_id);
}

std::string fail(xcb_connection_t* connection) {
  switch (xcb_connection_has_error(connection)) {
    case 0:
      return "the X server sent no reply";
    case XCB_CONN_ERROR:
      return "the connection to the X server failed (socket, pipe or stream error)";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "the connection to the X server closed: an extension is not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "the connection to the X server closed: out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "the connection to the X server closed: a request exceeded the server's maximum length";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "could not parse the display name in DISPLAY";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "the X server has no screen matching the display name";
    case XCB_CONN_CLOSED_FDPASSING_FAILED:
      return "the connection to the X server closed: passing a file descriptor failed";
    default:
      return "the connection to the X server failed";
  }
}

// Both callers below decide on pids only; which namespace those pids belong
// to is known only once the cell holds a connection.
Result<bool> is_brivane_pid(std::uint32_t pid) {
  const Cell* current = filled.load(std::memory_order_acquire);
  if (current != nullptr && current->value) return is_brivane_pid(*current->value, pid);
  X11 none;
  return is_brivane_pid(none, pid);
}

Result<void> check_focus() {
  auto x11 = connect();
  if (!x11) return tl::unexpected(x11.error());
  return check_focus(*x11);
}

Result<void> check_point(std::int32_t x, std::int32_t y) {
  auto x11 = connect();
  if (!x11) return tl::unexpected(x11.error());
  return check_point(*x11, x, y);
}

Result<void> activate_pid(std::uint32_t pid) {
  auto x11 = connect();
  if (!x11) return tl::unexpected(x11.error());
  return activate_pid(*x11, pid);
}

Result<Capture> capture_primary_screen() {
  auto x11 = connect();
  if (!x11) return tl::unexpected(x11.error());
  return capture_primary_screen(*x11);
}

}  // namespace computer_x11
