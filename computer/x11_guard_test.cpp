// The X11 functions against real X servers: each test starts the Xvfb it
// needs and talks to it through a connection of its own, so the process
// cell is never filled here.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "computer/testing/x_session.hpp"
#include "computer/x11_support.hpp"

namespace {

using computer_testing::Connection;
using computer_testing::Program;
using computer_testing::Xvfb;
using computer_x11::X11;

const std::string own_window(computer_x11::own_window_text);
const std::string unknown_window(computer_x11::unknown_window_text);

X11 open(const Xvfb& xvfb) {
  auto x11 = X11::open(xvfb.display().c_str());
  EXPECT_TRUE(x11) << x11.error();
  return *x11;
}

std::string outcome(const computer_x11::Result<void>& result) { return result ? "allowed" : result.error(); }

// The root position of `window`'s top-left corner.
std::pair<int, int> corner(Connection& c, xcb_window_t window) {
  auto* reply = xcb_translate_coordinates_reply(c.get(), xcb_translate_coordinates(c.get(), window, c.root(), 0, 0),
                                                nullptr);
  std::pair<int, int> at{reply->dst_x, reply->dst_y};
  std::free(reply);
  return at;
}

void focus(Connection& c, xcb_window_t window) {
  xcb_set_input_focus(c.get(), XCB_INPUT_FOCUS_NONE, window, XCB_CURRENT_TIME);
  c.sync();
}

void pointer_to(Connection& c, std::int16_t x, std::int16_t y) {
  xcb_warp_pointer(c.get(), XCB_NONE, c.root(), 0, 0, 0, 0, x, y);
  c.sync();
}

TEST(X11Guard, WithoutAWindowManager) {
  Xvfb xvfb;
  Connection c(xvfb.display());
  X11 x11 = open(xvfb);
  const std::uint32_t other = static_cast<std::uint32_t>(getppid());  // a live process of another program

  auto own = c.window(100, 100, 100, 100);
  c.set_pid(own, static_cast<std::uint32_t>(getpid()));
  auto bare = c.window(300, 100, 100, 100);  // no pid, no WM_STATE: passed through
  auto managed_without_pid = c.window(500, 100, 100, 100);
  c.set_wm_state(managed_without_pid);
  auto managed = c.window(700, 100, 100, 100);
  c.set_wm_state(managed);
  c.set_pid(managed, other);
  auto inner_of_own = c.window(10, 10, 20, 20, own);  // a child window without a pid

  struct Point {
    std::string name;
    int x, y;
    std::string outcome;
  } points[] = {
      {"bare desktop", 50, 50, "allowed"},
      {"own window", 150, 150, own_window},
      {"a window of ours inside our window", 115, 115, own_window},
      {"an unmanaged window without a pid", 350, 150, "allowed"},
      {"a managed window without a pid", 550, 150, unknown_window},
      {"another program's managed window", 750, 150, "allowed"},
      {"far outside the 16-bit range", 100000, -100000, "allowed"},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(outcome(computer_x11::check_point(x11, p.x, p.y)), p.outcome);
  }

  // No _NET_ACTIVE_WINDOW: the input focus decides.
  struct Focus {
    std::string name;
    xcb_window_t focus;
    std::int16_t x, y;  // where the pointer is
    std::string outcome;
  } foci[] = {
      {"PointerRoot over the bare desktop", XCB_INPUT_FOCUS_POINTER_ROOT, 50, 50, "allowed"},
      {"PointerRoot over our own window", XCB_INPUT_FOCUS_POINTER_ROOT, 150, 150, own_window},
      {"the root window over our own window", c.root(), 150, 150, own_window},
      {"the root window over another program", c.root(), 750, 150, "allowed"},
      {"None", XCB_INPUT_FOCUS_NONE, 150, 150, "allowed"},
      {"our window", own, 50, 50, own_window},
      {"a child of our window without a pid", inner_of_own, 50, 50, own_window},
      {"another program's window", managed, 50, 50, "allowed"},
      {"a top-level window without a pid", bare, 50, 50, unknown_window},
  };
  for (const auto& f : foci) {
    SCOPED_TRACE(f.name);
    pointer_to(c, f.x, f.y);
    focus(c, f.focus);
    EXPECT_EQ(outcome(computer_x11::check_focus(x11)), f.outcome);
  }

  // With _NET_ACTIVE_WINDOW the active window alone decides.
  auto parent_with_pid = c.window(100, 400, 100, 100);
  c.set_pid(parent_with_pid, other);
  auto child_without_pid = c.window(10, 10, 20, 20, parent_with_pid);
  struct Active {
    std::string name;
    xcb_window_t window;
    std::string outcome;
  } actives[] = {
      {"our window", own, own_window},
      {"another program's window", managed, "allowed"},
      {"a window without a pid whose parent has one", child_without_pid, unknown_window},
  };
  focus(c, XCB_INPUT_FOCUS_POINTER_ROOT);
  pointer_to(c, 50, 50);
  for (const auto& a : actives) {
    SCOPED_TRACE(a.name);
    c.set_cardinal_or_window(c.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, a.window);
    EXPECT_EQ(outcome(computer_x11::check_focus(x11)), a.outcome);
  }
  // An active window of 0 counts as none.
  c.set_cardinal_or_window(c.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, 0);
  pointer_to(c, 150, 150);
  EXPECT_EQ(outcome(computer_x11::check_focus(x11)), own_window);
}

TEST(X11Guard, TellsOurProcessesFromOthers) {
  X11 x11;  // no X server asked: pids are trusted
  EXPECT_EQ(computer_x11::is_brivane_pid(x11, static_cast<std::uint32_t>(getpid())), true);
  EXPECT_EQ(computer_x11::is_brivane_pid(x11, static_cast<std::uint32_t>(getppid())), false);
  // A pid beyond the kernel's limit names no process.
  EXPECT_EQ(computer_x11::is_brivane_pid(x11, 0x7FFFFFFF).error(), unknown_window);
  x11.pids_trusted = false;
  EXPECT_EQ(computer_x11::is_brivane_pid(x11, static_cast<std::uint32_t>(getpid())).error(), unknown_window);
}

TEST(X11Guard, AProcessOfAnotherUserCannotBeIdentified) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As nobody, the exe link of a root process (pid 1) cannot be read.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
    X11 x11;
    auto own = computer_x11::is_brivane_pid(x11, 1);
    _exit(!own && own.error() == unknown_window ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot change to another user here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// RandR SetMonitor, sent by hand: the generated xcb function computes a
// wrong request length here now and then and xcb aborts on it.
xcb_void_cookie_t set_monitor(Connection& c, const xcb_randr_monitor_info_t& monitor) {
  struct {
    std::uint8_t major = 0;
    std::uint8_t minor = XCB_RANDR_SET_MONITOR;
    std::uint16_t length = 0;
    xcb_window_t window = 0;
  } request;
  request.window = c.root();
  xcb_randr_monitor_info_t info = monitor;
  info.nOutput = 0;
  static_assert(sizeof request == 8 && sizeof info == 24);
  iovec parts[4] = {};
  parts[2] = {&request, sizeof request};
  parts[3] = {&info, sizeof info};
  xcb_protocol_request_t protocol = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
  return {xcb_send_request(c.get(), XCB_REQUEST_CHECKED, parts + 2, &protocol)};
}

TEST(X11Guard, CapturesThePrimaryMonitor) {
  Xvfb xvfb("4480x1440x24");
  Connection c(xvfb.display());
  X11 x11 = open(xvfb);
  // The server's own monitor covers the whole screen; the primary one set
  // here lies to the right of a 1920 pixel wide area.
  auto name = [&](const char* n) { return c.atom(n); };
  xcb_randr_monitor_info_t primary{};
  primary.name = name("PRIMARY");
  primary.primary = 1;
  primary.x = 1920;
  primary.y = 0;
  primary.width = 2560;
  primary.height = 1440;
  primary.width_in_millimeters = 600;
  primary.height_in_millimeters = 340;
  std::free(xcb_randr_query_version_reply(c.get(), xcb_randr_query_version(c.get(), 1, 5), nullptr));
  auto* refused = xcb_request_check(c.get(), set_monitor(c, primary));
  ASSERT_EQ(refused, nullptr) << int(refused->error_code);
  ASSERT_EQ(xcb_connection_has_error(c.get()), 0);
  c.window(1930, 10, 50, 50);  // 0x336699
  c.sync();

  auto capture = computer_x11::capture_primary_screen(x11);
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(capture->width, 2560u);
  EXPECT_EQ(capture->height, 1440u);
  EXPECT_EQ(capture->x, 1920);
  EXPECT_EQ(capture->y, 0);
  ASSERT_EQ(capture->bgrx.size(), 2560u * 1440u * 4u);
  const std::uint8_t* pixel = &capture->bgrx[(20u * 2560u + 20u) * 4u];
  EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{0x99, 0x66, 0x33}));
}

// Screen 1 is larger than screen 0, and only it holds windows.
TEST(X11Guard, TheScreenThatDisplayNamesIsCapturedAndGuarded) {
  Xvfb xvfb("800x600x24", {"-screen", "1", "1024x768x24"});
  const std::string second = xvfb.display() + ".1";
  Connection c(second);
  auto x11 = X11::open(second.c_str());
  ASSERT_TRUE(x11) << x11.error();
  // The roots as the connection's setup lists them, not as any helper finds them.
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  ASSERT_EQ(roots.rem, 2);
  const xcb_window_t first_root = roots.data->root;
  xcb_screen_next(&roots);
  EXPECT_EQ(x11->root, roots.data->root);
  EXPECT_NE(x11->root, first_root);
  auto own = c.window(100, 100, 200, 200);  // 0x336699
  c.set_pid(own, static_cast<std::uint32_t>(getpid()));

  auto capture = computer_x11::capture_primary_screen(*x11);
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(capture->width, 1024u);
  EXPECT_EQ(capture->height, 768u);
  ASSERT_EQ(capture->bgrx.size(), 1024u * 768u * 4u);
  const std::uint8_t* pixel = &capture->bgrx[(150u * 1024u + 150u) * 4u];
  EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{0x99, 0x66, 0x33}));

  EXPECT_EQ(outcome(computer_x11::check_point(*x11, 150, 150)), own_window);
  EXPECT_EQ(outcome(computer_x11::check_point(*x11, 700, 500)), "allowed");
  focus(c, c.root());
  EXPECT_EQ(outcome(computer_x11::check_focus(*x11)), "allowed");
  focus(c, own);
  EXPECT_EQ(outcome(computer_x11::check_focus(*x11)), own_window);
}

TEST(X11Guard, CapturesTheRootWithoutRandr) {
  Xvfb xvfb("800x600x24", {"-extension", "RANDR"});
  X11 x11 = open(xvfb);
  auto capture = computer_x11::capture_primary_screen(x11);
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(capture->width, 800u);
  EXPECT_EQ(capture->height, 600u);
  EXPECT_EQ(capture->x, 0);
  EXPECT_EQ(capture->y, 0);
}

TEST(X11Guard, RefusesA16BitScreen) {
  Xvfb xvfb("800x600x16");
  X11 x11 = open(xvfb);
  auto capture = computer_x11::capture_primary_screen(x11);
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "Unsupported screen format: depth 16 at 16 bits per pixel.");
}

TEST(X11Guard, UnderOpenbox) {
  Xvfb xvfb;
  Connection c(xvfb.display());
  Program openbox("openbox", {"--sm-disable"}, xvfb.env());
  ASSERT_TRUE(c.until_root_property([&] { return c.property(c.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW); }));
  X11 x11 = open(xvfb);

  Program client(GTK_CLIENT, {}, xvfb.env());
  auto ready = client.line_starting("ready");
  ASSERT_TRUE(ready);
  int entry_x = 0, entry_y = 0, area_x = 0, area_y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(ready->c_str(), "ready %d %d %d %d %d %d", &entry_x, &entry_y, &area_x, &area_y, &w, &h), 6);
  Program xev("xev", {"-geometry", "200x200+900+500", "-event", "structure"}, xvfb.env());
  auto own = c.window(900, 100, 200, 200);
  c.set_pid(own, static_cast<std::uint32_t>(getpid()));
  auto clients = [&] {
    auto* reply = xcb_get_property_reply(
        c.get(), xcb_get_property(c.get(), 0, c.root(), c.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 64), nullptr);
    std::vector<xcb_window_t> list;
    if (reply != nullptr && reply->format == 32) {
      auto* values = static_cast<xcb_window_t*>(xcb_get_property_value(reply));
      list.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return list;
  };
  ASSERT_TRUE(c.until_root_property([&] { return clients().size() == 3; }));
  xcb_window_t xev_window = 0;
  xcb_window_t client_window = 0;
  for (auto window : clients()) {
    auto pid = c.property(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    if (!pid) xev_window = window;
    if (pid == static_cast<std::uint32_t>(client.pid())) client_window = window;
  }
  ASSERT_NE(xev_window, 0u);
  ASSERT_NE(client_window, 0u);
  auto [xev_x, xev_y] = corner(c, xev_window);
  auto [own_x, own_y] = corner(c, own);

  // Each point passes through openbox's frame to the client inside it.
  EXPECT_EQ(outcome(computer_x11::check_point(x11, area_x + 20, area_y + 20)), "allowed");
  EXPECT_EQ(outcome(computer_x11::check_point(x11, own_x + 20, own_y + 20)), own_window);
  EXPECT_EQ(outcome(computer_x11::check_point(x11, xev_x + 20, xev_y + 20)), unknown_window);
  EXPECT_EQ(outcome(computer_x11::check_point(x11, 5, 995)), "allowed");

  // Raising through the window manager, and what the guard makes of it.
  struct Raise {
    std::string name;
    std::uint32_t pid;
    xcb_window_t active;
    std::string focus;
  } raises[] = {
      {"the test client", static_cast<std::uint32_t>(client.pid()), client_window, "allowed"},
      {"our own window", static_cast<std::uint32_t>(getpid()), own, own_window},
      {"the test client again", static_cast<std::uint32_t>(client.pid()), client_window, "allowed"},
  };
  for (const auto& r : raises) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(computer_x11::activate_pid(x11, r.pid));
    EXPECT_TRUE(c.until_root_property(
        [&] { return c.property(c.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW) == r.active; }));
    EXPECT_EQ(outcome(computer_x11::check_focus(x11)), r.focus);
  }
  // xev has no pid: an active window that cannot be identified.
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = xev_window;
  event.type = c.atom("_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 2;
  xcb_send_event(c.get(), 0, c.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&event));
  c.sync();
  ASSERT_TRUE(c.until_root_property(
      [&] { return c.property(c.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW) == xev_window; }));
  EXPECT_EQ(outcome(computer_x11::check_focus(x11)), unknown_window);

  // A process without windows: nothing happens, and that is no failure.
  EXPECT_TRUE(computer_x11::activate_pid(x11, static_cast<std::uint32_t>(openbox.pid())));
  c.sync();
  EXPECT_EQ(c.property(c.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW), xev_window);
}

TEST(X11Guard, OneExecutableDeletedOnDiskStaysOurs) {
  auto folder = std::filesystem::temp_directory_path() / ("guard-probe-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  auto copy = folder / "brivane-desktop";
  std::filesystem::copy_file(GUARD_PROBE, copy);
  auto desktop = Program::with_input(copy.string(), {});
  auto server = Program::with_input(copy.string(), {});
  std::filesystem::remove_all(folder);
  server.write("pid " + std::to_string(desktop.pid()) + "\n");
  EXPECT_EQ(server.line(), "true");
  // Another program is still another program.
  server.write("pid " + std::to_string(getpid()) + "\n");
  EXPECT_EQ(server.line(), "false");
}

TEST(X11Guard, AServerInAnotherPidNamespaceTrustsNoPid) {
  Xvfb xvfb;
  Connection c(xvfb.display());
  auto env = xvfb.env();
  // Inside the new namespace the probe is process 1, which the window names.
  auto server = Program::with_input("unshare", {"--pid", "--fork", "--mount-proc", GUARD_PROBE}, env);
  server.write("pid 1\n");
  auto before = server.line();
  if (before != "true") GTEST_SKIP() << "no pid namespace here: " << before.value_or("no answer");
  auto window = c.window(100, 100, 100, 100);
  c.set_wm_state(window);
  c.set_pid(window, 1);
  server.write("init\npid 1\npoint 150 150\npoint 50 50\n");
  EXPECT_EQ(server.line(), "ok");
  EXPECT_EQ(server.line(), unknown_window);
  EXPECT_EQ(server.line(), unknown_window);
  EXPECT_EQ(server.line(), "ok");  // no window there: no pid to trust
}

}  // namespace
