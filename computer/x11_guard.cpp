// The own-window guard and window raising. Every decision that cannot tie a
// window to a process refuses.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <glib.h>

#include "computer/detail/xcb_reply.hpp"
#include "computer/x11_support.hpp"

namespace computer_x11 {

using detail::reply;

namespace {

tl::unexpected<std::string> refuse(std::string_view text) { return tl::unexpected(std::string(text)); }

// The target of a /proc exe link as text, " (deleted)" cut: the kernel adds it
// once the running file was removed or replaced on disk.
std::optional<std::string> exe_link(const std::string& link, int* error = nullptr) {
  std::string target(PATH_MAX, '\0');
  ssize_t got = ::readlink(link.c_str(), target.data(), target.size());
  if (got < 0) {
    if (error != nullptr) *error = errno;
    return std::nullopt;
  }
  target.resize(static_cast<std::size_t>(got));
  std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(target.data(), static_cast<gssize>(target.size())),
                                                  g_free);
  std::string text(valid.get());
  constexpr std::string_view deleted = " (deleted)";
  if (text.size() >= deleted.size() && text.ends_with(deleted)) text.resize(text.size() - deleted.size());
  return text;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first{};
  struct stat second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

Result<void> decide_by_pid(const X11& x11, std::uint32_t pid) {
  auto own = is_brivane_pid(x11, pid);
  if (!own) return tl::unexpected(own.error());
  if (*own) return refuse(own_window_text);
  return {};
}

Result<bool> has_wm_state(const X11& x11, Window window) {
  auto property = reply(x11.get(), xcb_get_property(x11.get(), 0, window, x11.wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                        xcb_get_property_reply);
  if (!property) return tl::unexpected(property.error());
  return (*property)->type != XCB_ATOM_NONE;
}

}  // namespace

Result<bool> is_brivane_pid(const X11& x11, std::uint32_t pid) {
  if (!x11.pids_trusted) return refuse(unknown_window_text);
  const std::string link = fmt::format("/proc/{}/exe", pid);
  // Both links reach the running file itself, even after it was deleted or
  // replaced: a desktop and a server started from one copy stay one program
  // across an upgrade on disk.
  if (same_file("/proc/self/exe", link)) return true;
  int error = 0;
  auto own = exe_link("/proc/self/exe", &error);
  if (!own) {
    return tl::unexpected(fmt::format("{} (os error {})", std::generic_category().message(error), error));
  }
  auto theirs = exe_link(link);
  if (!theirs) return refuse(unknown_window_text);
  return std::filesystem::path(*theirs) == std::filesystem::path(*own);
}

Result<void> check_point(const X11& x11, std::int32_t x, std::int32_t y) {
  const auto at_x = static_cast<std::int16_t>(std::clamp<std::int32_t>(x, INT16_MIN, INT16_MAX));
  const auto at_y = static_cast<std::int16_t>(std::clamp<std::int32_t>(y, INT16_MIN, INT16_MAX));
  Window window = x11.root;
  for (;;) {
    auto translated = reply(x11.get(), xcb_translate_coordinates(x11.get(), x11.root, window, at_x, at_y),
                            xcb_translate_coordinates_reply);
    if (!translated) return tl::unexpected(translated.error());
    const Window child = (*translated)->child;
    if (child == XCB_WINDOW_NONE) return {};
    auto pid = x11.pid(child);
    if (!pid) return tl::unexpected(pid.error());
    if (*pid) {
      if (auto decided = decide_by_pid(x11, **pid); !decided) return decided;
    }
    auto managed = has_wm_state(x11, child);
    if (!managed) return tl::unexpected(managed.error());
    // Frames carry no WM_STATE: the walk passes through them to the client.
    if (*managed) {
      if (*pid) return {};
      return refuse(unknown_window_text);
    }
    window = child;
  }
}

Result<void> check_focus(const X11& x11) {
  auto active = reply(x11.get(),
                      xcb_get_property(x11.get(), 0, x11.root, x11.net_active_window, XCB_ATOM_WINDOW, 0, 1),
                      xcb_get_property_reply);
  if (!active) return tl::unexpected(active.error());
  if ((*active)->format == 32 && xcb_get_property_value_length(active->get()) >= 4) {
    const Window window = *static_cast<const Window*>(xcb_get_property_value(active->get()));
    if (window != XCB_WINDOW_NONE) {
      auto pid = x11.pid(window);
      if (!pid) return tl::unexpected(pid.error());
      if (!*pid) return refuse(unknown_window_text);
      return decide_by_pid(x11, **pid);
    }
  }

  auto focus = reply(x11.get(), xcb_get_input_focus(x11.get()), xcb_get_input_focus_reply);
  if (!focus) return tl::unexpected(focus.error());
  Window window = (*focus)->focus;
  if (window == XCB_INPUT_FOCUS_NONE) return {};
  if (window == XCB_INPUT_FOCUS_POINTER_ROOT || window == x11.root) {
    // Keys then go to the window under the pointer.
    auto pointer = reply(x11.get(), xcb_query_pointer(x11.get(), x11.root), xcb_query_pointer_reply);
    if (!pointer) return tl::unexpected(pointer.error());
    return check_point(x11, (*pointer)->root_x, (*pointer)->root_y);
  }
  for (;;) {
    auto pid = x11.pid(window);
    if (!pid) return tl::unexpected(pid.error());
    if (*pid) return decide_by_pid(x11, **pid);
    auto tree = reply(x11.get(), xcb_query_tree(x11.get(), window), xcb_query_tree_reply);
    if (!tree) return tl::unexpected(tree.error());
    const Window parent = (*tree)->parent;
    if (parent == XCB_WINDOW_NONE || parent == x11.root) return refuse(unknown_window_text);
    window = parent;
  }
}

Result<void> activate_pid(const X11& x11, std::uint32_t pid) {
  auto client_list = atom(x11.get(), "_NET_CLIENT_LIST");
  if (!client_list) return tl::unexpected(client_list.error());
  auto list = reply(x11.get(), xcb_get_property(x11.get(), 0, x11.root, *client_list, XCB_ATOM_WINDOW, 0, 4096),
                    xcb_get_property_reply);
  if (!list) return tl::unexpected(list.error());
  if ((*list)->format != 32) return {};
  const auto* windows = static_cast<const Window*>(xcb_get_property_value(list->get()));
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(list->get())) / 4;
  for (std::size_t i = 0; i < count; ++i) {
    auto owner = x11.pid(windows[i]);
    if (!owner) return tl::unexpected(owner.error());
    if (*owner != pid) continue;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windows[i];
    event.type = x11.net_active_window;
    // 2: the request comes from a pager; no timestamp, no requester window.
    event.data.data32[0] = 2;
    xcb_send_event(x11.get(), 0, x11.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    if (xcb_flush(x11.get()) <= 0) return tl::unexpected(fail(x11.get()));
    return {};
  }
  return {};
}

}  // namespace computer_x11
