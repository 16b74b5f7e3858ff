// The X11 back end driving a real GTK client under Xvfb and openbox: where
// the pointer lands, which buttons and keys arrive, and the text an entry
// ends up with. The back end uses the process's one X connection, so one
// session serves every test of this program.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "computer/real_desktop.hpp"
#include "computer/testing/x_session.hpp"
#include "computer/x11_support.hpp"

namespace {

using computer_input::RealDesktop;
using computer_testing::Connection;
using computer_testing::Program;
using computer_testing::Xvfb;

struct Session {
  Xvfb xvfb;
  std::unique_ptr<Connection> connection;
  std::unique_ptr<Program> openbox;
  std::unique_ptr<Program> client;
  int entry_x = 0, entry_y = 0, area_x = 0, area_y = 0, area_w = 0, area_h = 0;
  std::unique_ptr<RealDesktop> desktop;

  Session() {
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    connection = std::make_unique<Connection>(xvfb.display());
    Connection& c = *connection;
    openbox = std::make_unique<Program>("openbox", std::vector<std::string>{"--sm-disable"}, xvfb.env());
    c.until_root_property([&] { return c.property(c.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW); });
    client = std::make_unique<Program>(GTK_CLIENT, std::vector<std::string>{}, xvfb.env());
    auto ready = client->line_starting("ready");
    if (!ready || std::sscanf(ready->c_str(), "ready %d %d %d %d %d %d", &entry_x, &entry_y, &area_x, &area_y,
                              &area_w, &area_h) != 6) {
      throw std::runtime_error("the GTK client did not start");
    }
    if (auto ready_x11 = computer_x11::init(); !ready_x11) throw std::runtime_error(ready_x11.error());
    auto input = computer_input::connect_input();
    if (!input) throw std::runtime_error(input.error());
    desktop = std::make_unique<RealDesktop>(std::move(*input));
    // Coordinates are relative to the captured monitor: the whole screen here.
    if (auto shot = desktop->screenshot(); !shot) throw std::runtime_error(shot.error());
  }

  // Reads the client's lines until `wanted`; the skipped ones explain a miss.
  ::testing::AssertionResult until(const std::string& wanted) {
    std::vector<std::string> seen;
    while (auto line = client->line()) {
      if (*line == wanted) return ::testing::AssertionSuccess();
      seen.push_back(*line);
    }
    auto failure = ::testing::AssertionFailure() << "no line \"" << wanted << "\"; seen:";
    for (const auto& line : seen) failure << "\n  " << line;
    return failure;
  }

  // The next lines, in order, exactly.
  void expect_next(const std::vector<std::string>& lines) {
    for (const auto& wanted : lines) EXPECT_EQ(client->line(), wanted);
  }

  void xdotool(std::vector<std::string> args) { EXPECT_EQ(computer_testing::run("xdotool", std::move(args), xvfb.env()), 0); }

  void pointer_to(std::int16_t x, std::int16_t y) {
    xcb_warp_pointer(connection->get(), XCB_NONE, connection->root(), 0, 0, 0, 0, x, y);
    connection->sync();
  }

  bool caps_lock() {
    auto* reply = xcb_query_pointer_reply(connection->get(), xcb_query_pointer(connection->get(), connection->root()), nullptr);
    bool on = reply != nullptr && (reply->mask & XCB_MOD_MASK_LOCK) != 0;
    std::free(reply);
    return on;
  }
};

Session& session() {
  static Session the_session;
  return the_session;
}

std::string at(const char* what, int button, int x, int y) {
  return std::string(what) + " " + std::to_string(button) + " " + std::to_string(x) + " " + std::to_string(y);
}

TEST(X11Input, PointerButtonsWheelAndDrag) {
  Session& s = session();
  RealDesktop& d = *s.desktop;
  const int x = s.area_x + 30;
  const int y = s.area_y + 40;

  ASSERT_TRUE(d.click(x, y, "left", false));
  s.expect_next({at("press", 1, x, y), at("release", 1, x, y)});
  struct Case {
    std::string button;
    int number;
  } buttons[] = {{"right", 3}, {"middle", 2}, {"Right", 1}, {"", 1}};
  // Each click far enough from the last that no two make a double click.
  int step = 0;
  for (const auto& c : buttons) {
    SCOPED_TRACE(c.button);
    const int bx = x + 40 * ++step;
    ASSERT_TRUE(d.click(bx, y, c.button, false));
    s.expect_next({at("press", c.number, bx, y), at("release", c.number, bx, y)});
  }

  // Two clicks with no pause between them: the toolkit sees a double click.
  ASSERT_TRUE(d.click(x, y + 60, "left", true));
  s.expect_next({at("press", 1, x, y + 60), at("release", 1, x, y + 60), at("press", 1, x, y + 60),
                 at("double", 1, x, y + 60), at("release", 1, x, y + 60)});

  ASSERT_TRUE(d.scroll(x, y, 3));
  s.expect_next({"scroll down", "scroll down", "scroll down"});
  ASSERT_TRUE(d.scroll(x, y, -2));
  s.expect_next({"scroll up", "scroll up"});

  ASSERT_TRUE(d.drag(x, y, x + 100, y + 50));
  s.expect_next({at("press", 1, x, y), at("release", 1, x + 100, y + 50)});
}

// Needs no session: the injector alone, on a server of two screens.
TEST(X11Input, TheScreenThatDisplayNamesTakesTheInput) {
  Xvfb xvfb("800x600x24", {"-screen", "1", "1024x768x24"});
  const std::string second = xvfb.display() + ".1";
  Connection c(second);
  auto target = c.window(100, 100, 200, 200);
  c.select_input(target, XCB_EVENT_MASK_BUTTON_PRESS);
  auto injector = computer_input::Injector::connect(second.c_str());
  ASSERT_TRUE(injector) << injector.error();

  ASSERT_TRUE(injector->move_to(150, 160));
  ASSERT_TRUE(injector->button(computer_input::Button::left, computer_input::Direction::click));
  EXPECT_TRUE(c.until_button_press(target, 50, 60));
  auto pointer = injector->pointer();
  ASSERT_TRUE(pointer) << pointer.error();
  EXPECT_EQ(pointer->x, 150);
  EXPECT_EQ(pointer->y, 160);
}

TEST(X11Input, TheTopLeftCornerStopsOnlyWhenTheUserPutThePointerThere) {
  Session& s = session();
  RealDesktop& d = *s.desktop;
  ASSERT_TRUE(d.move_to(0, 0));
  EXPECT_TRUE(d.check_stop());  // our own move
  // The user's pointer: moved by another client.
  s.pointer_to(2, 1);
  EXPECT_EQ(d.check_stop(), tl::unexpected(std::string(computer_input::stop_text)));
  s.pointer_to(0, 2);
  EXPECT_EQ(d.check_stop(), tl::unexpected(std::string(computer_input::stop_text)));
  ASSERT_TRUE(d.move_to(400, 400));
  EXPECT_TRUE(d.check_stop());
}

TEST(X11Input, OwnWindowsAreRefused) {
  Session& s = session();
  RealDesktop& d = *s.desktop;
  Connection& c = *s.connection;
  auto own = c.window(1200, 600, 200, 200);
  c.set_pid(own, static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(c.until_root_property([&] { return c.property(own, "WM_STATE", c.atom("WM_STATE")); }));
  auto* geometry = xcb_translate_coordinates_reply(c.get(), xcb_translate_coordinates(c.get(), own, c.root(), 0, 0), nullptr);
  const int own_x = geometry->dst_x + 50;
  const int own_y = geometry->dst_y + 50;
  std::free(geometry);
  const std::string refused(computer_x11::own_window_text);

  EXPECT_EQ(d.click(own_x, own_y, "left", false).error(), refused);
  EXPECT_EQ(d.scroll(own_x, own_y, 1).error(), refused);
  // A drag that would end there moves nothing at all.
  ASSERT_TRUE(d.move_to(700, 700));
  EXPECT_EQ(d.drag(s.area_x + 10, s.area_y + 10, own_x, own_y).error(), refused);
  auto* pointer = xcb_query_pointer_reply(c.get(), xcb_query_pointer(c.get(), c.root()), nullptr);
  EXPECT_EQ(pointer->root_x, 700);
  EXPECT_EQ(pointer->root_y, 700);
  std::free(pointer);
  // Our window active: no typing, no keys.
  EXPECT_TRUE(computer_x11::activate_pid(static_cast<std::uint32_t>(getpid())));
  ASSERT_TRUE(c.until_root_property(
      [&] { return c.property(c.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW) == own; }));
  EXPECT_EQ(d.type_text("x").error(), refused);
  EXPECT_EQ(d.press_keys("ctrl+s").error(), refused);
  xcb_destroy_window(c.get(), own);
  c.sync();
}

TEST(X11Input, KeysAndText) {
  Session& s = session();
  RealDesktop& d = *s.desktop;
  // The client's window active again, the pointer away from everything.
  ASSERT_TRUE(computer_x11::activate_pid(static_cast<std::uint32_t>(s.client->pid())));
  ASSERT_TRUE(d.click(s.entry_x + 10, s.entry_y + 5, "left", false));

  ASSERT_TRUE(d.press_keys("ctrl+shift+t"));
  EXPECT_TRUE(s.until("key press Control_L"));
  s.expect_next({"key press Shift_L", "key press T", "key release T", "key release Shift_L", "key release Control_L"});

  auto type_and_clear = [&](const std::string& text) {
    SCOPED_TRACE(text);
    auto typed = d.type_text(text);
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_TRUE(s.until("text " + text)) << "caps lock " << s.caps_lock();
    ASSERT_TRUE(d.press_keys("ctrl+a"));
    ASSERT_TRUE(d.press_keys("backspace"));
    EXPECT_TRUE(s.until("text "));
  };
  const std::vector<std::string> texts = {
      "hello world", "héllo wörld, Ça va?", "€ ✓ 10€", "€€", "✓✓", "Ñandú ÆØÅ æøå",
      "Shifted: ABC !@#$%^&*()_+{}|:\"<>?~",
  };
  for (const auto& text : texts) type_and_clear(text);

  ASSERT_TRUE(d.press_keys("shift+a"));
  EXPECT_TRUE(s.until("text A"));
  ASSERT_TRUE(d.press_keys("backspace"));
  EXPECT_TRUE(s.until("text "));

  auto caps_lock = [&](bool on) {
    if (s.caps_lock() != on) s.xdotool({"key", "Caps_Lock"});
    ASSERT_EQ(s.caps_lock(), on);
  };
  caps_lock(true);
  for (const auto& text : texts) type_and_clear(text);
  caps_lock(false);
  for (const auto& text : texts) type_and_clear(text);

  // A layout switched while the server runs.
  ASSERT_EQ(computer_testing::run("setxkbmap", {"de"}, s.xvfb.env()), 0);
  for (const auto& text : texts) type_and_clear(text);
  type_and_clear("yz äöü ß @ µ");
  ASSERT_TRUE(d.press_keys("shift+z"));
  EXPECT_TRUE(s.until("text Z"));
  ASSERT_TRUE(d.press_keys("backspace"));
  EXPECT_TRUE(s.until("text "));
  ASSERT_EQ(computer_testing::run("setxkbmap", {"us"}, s.xvfb.env()), 0);

  // A client that reads its events late reads the mapping late too: the
  // spares must still type what they were remapped for once it wakes.
  ::kill(s.client->pid(), SIGSTOP);
  auto typed = d.type_text("✓ ÆØÅ");
  ::usleep(300'000);
  ::kill(s.client->pid(), SIGCONT);
  ASSERT_TRUE(typed) << typed.error();
  EXPECT_TRUE(s.until("text ✓ ÆØÅ"));
  ASSERT_TRUE(d.press_keys("ctrl+a"));
  ASSERT_TRUE(d.press_keys("backspace"));
  EXPECT_TRUE(s.until("text "));
}

}  // namespace
