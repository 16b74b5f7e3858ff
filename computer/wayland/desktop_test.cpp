#include "computer/wayland/desktop.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "computer/testing/scoped_env.hpp"
#include "computer/wayland/testing/calls.hpp"
#include "computer/wayland/testing/fake_desktop.hpp"
#include "computer/wayland/testing/listener.hpp"
#include "computer/wayland/token.hpp"

namespace {

using namespace std::chrono_literals;
using computer_testing::ScopedEnv;
using computer_wayland::Timing;
using computer_wayland::WaylandDesktop;
using computer_wayland::testing::FakeBus;
using computer_wayland::testing::FakePortal;
using computer_wayland::testing::Listener;
using computer_wayland::testing::TempDir;
using platform::json::Json;
using computer_wayland::testing::Calls;
using namespace computer_wayland::testing::calls;
namespace fs = std::filesystem;

const Calls opening = {create, devices, sources, start};
const std::string couldnt_ask(computer_wayland::couldnt_ask);
const std::string own_window(computer_wayland::own_window);
const std::string hint =
    " Screen control isn't allowed. Ask the user to open Settings > Computer use in Brivane and click Allow screen "
    "control.";
const std::string stopped = "Stopped: the user ended screen sharing from the system menu. End the task and tell them.";

std::string motion(int x, int y) {
  return "NotifyPointerMotionAbsolute(SESSION, {}, uint32 42, " + std::to_string(x) + ".0, " + std::to_string(y) +
         ".0)";
}
std::string button(int code, int state) {
  return "NotifyPointerButton(SESSION, {}, " + std::to_string(code) + ", uint32 " + std::to_string(state) + ")";
}
std::string key(std::uint32_t sym, int state) {
  return "NotifyKeyboardKeysym(SESSION, {}, " + std::to_string(sym) + ", uint32 " + std::to_string(state) + ")";
}
std::vector<std::string> tap(std::uint32_t sym) { return {key(sym, 1), key(sym, 0)}; }

Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string outcome(const computer_input::Result<void>& done) { return done ? "ok" : done.error(); }

void write_png(const fs::path& file, std::uint32_t width, std::uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image), 0x80);
  ASSERT_NE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr), 0);
}

// One back end on the fake portal, with a scripted bridge and a fake
// capture tool first on PATH.
class Desktop : public ::testing::Test {
 protected:
  FakeBus bus;
  TempDir dir;
  Listener bridge{[this](int fd) {
    std::string reply = answer_ + "\n";
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  }};
  ScopedEnv bus_env{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
  ScopedEnv state_env{"XDG_STATE_HOME", (dir.path() / "state").string()};
  ScopedEnv bridge_env{"BRIVANE_WORKSPACE_BRIDGE", bridge.addr()};
  ScopedEnv token_env{"BRIVANE_WORKSPACE_TOKEN", "secret"};
  ScopedEnv path_env{"PATH", (dir.path() / "bin").string()};
  ScopedEnv gst_env{"FAKE_GST_DIR", dir.path().string()};
  ScopedEnv wayland_env{"WAYLAND_DISPLAY", "wayland-test"};
  std::optional<FakePortal> portal;
  std::string answer_ = "{\"onBrivane\":false}";
  Timing timing = quick();

  static Timing quick() {
    Timing t;
    t.pointer_pause = 0ms;
    return t;
  }

  void SetUp() override {
    fs::create_directories(dir.path() / "bin");
    fs::copy_file(fs::path(FAKE_GST_LAUNCH), dir.path() / "bin" / "gst-launch-1.0");
  }

  WaylandDesktop desktop(const Json& scenario = Json::object()) {
    portal.emplace(bus, scenario);
    auto made = WaylandDesktop::create(timing);
    EXPECT_TRUE(made);
    return std::move(*made);
  }

  void mode(const std::string& name) { std::ofstream(dir.path() / "mode") << name; }
  std::string read(const std::string& name) {
    std::ifstream in(dir.path() / name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(Desktop, ActionsBecomePortalEvents) {
  struct Case {
    std::string name;
    std::function<computer_input::Result<void>(WaylandDesktop&)> action;
    std::string result;
    Calls events;
    std::vector<std::string> asked;
  } cases[] = {
      {"move clamped to the stream", [](auto& d) { return d.move_to(-5, 10000); }, "ok", {motion(0, 1079)}, {}},
      {"move at the far corner", [](auto& d) { return d.move_to(1920, 1080); }, "ok", {motion(1919, 1079)}, {}},
      {"click with an unknown button name", [](auto& d) { return d.click(10, 20, "Right", false); }, "ok",
       {motion(10, 20), button(272, 1), button(272, 0)}, {"point"}},
      {"double right click", [](auto& d) { return d.click(1, 2, "right", true); }, "ok",
       {motion(1, 2), button(273, 1), button(273, 0), button(273, 1), button(273, 0)}, {"point"}},
      {"middle click", [](auto& d) { return d.click(1, 2, "middle", false); }, "ok",
       {motion(1, 2), button(274, 1), button(274, 0)}, {"point"}},
      {"scroll", [](auto& d) { return d.scroll(5, 6, -3); }, "ok",
       {motion(5, 6), "NotifyPointerAxisDiscrete(SESSION, {}, uint32 0, -3)"}, {"point"}},
      {"drag asks about the end first", [](auto& d) { return d.drag(1, 2, 300, 400); }, "ok",
       {motion(300, 400), motion(1, 2), button(272, 1), motion(300, 400), button(272, 0)}, {"point", "point"}},
      {"typing", [](auto& d) { return d.type_text("é€\t\r\n"); }, "ok",
       Calls{} + tap(0xE9) + tap(0x10020AC) + tap(0xFF09) + tap(0xFF0D) + tap(0xFF0D), {"focus"}},
      {"typing nothing", [](auto& d) { return d.type_text(""); }, "ok", {}, {"focus"}},
      {"a key combination", [](auto& d) { return d.press_keys("ctrl+shift+t"); }, "ok",
       {key(0xFFE3, 1), key(0xFFE1, 1), key(0x74, 1), key(0x74, 0), key(0xFFE1, 0), key(0xFFE3, 0)}, {"focus"}},
      {"an unknown key sends nothing", [](auto& d) { return d.press_keys("ctrl+nope"); }, "Unknown key `nope`.", {},
       {"focus"}},
      {"no keys", [](auto& d) { return d.press_keys(""); }, computer_input::parse_keys("").error(), {}, {"focus"}},
  };
  auto back_end = desktop();
  ASSERT_EQ(outcome(back_end.move_to(0, 0)), "ok");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = portal->calls().size();
    auto asked_before = bridge.requests().size();
    EXPECT_EQ(outcome(c.action(back_end)), c.result);
    auto calls = portal->calls();
    EXPECT_EQ(Calls(calls.begin() + static_cast<long>(before), calls.end()), c.events);
    auto requests = bridge.requests();
    std::vector<std::string> asked;
    for (auto it = requests.begin() + static_cast<long>(asked_before); it != requests.end(); ++it) {
      asked.push_back(Json::parse(*it)["guard"]);
      EXPECT_EQ(Json::parse(*it)["token"], "secret");
    }
    EXPECT_EQ(asked, c.asked);
  }
  auto all = portal->calls();
  EXPECT_EQ(Calls(all.begin(), all.begin() + 5), (opening + Calls{motion(0, 0)}));
}

TEST_F(Desktop, TheGuardRefusesBeforeAnythingIsPressed) {
  answer_ = "{\"onBrivane\":true}";
  auto back_end = desktop();
  EXPECT_EQ(outcome(back_end.click(3, 4, "left", false)), own_window);
  EXPECT_EQ(outcome(back_end.drag(1, 2, 3, 4)), own_window);
  EXPECT_EQ(outcome(back_end.type_text("x")), own_window);
  EXPECT_EQ(outcome(back_end.press_keys("a")), own_window);
  EXPECT_EQ(portal->calls(), (opening + Calls{motion(3, 4), motion(3, 4)}));
}

TEST_F(Desktop, WithoutTheBridgeOnlyUnguardedActionsWork) {
  ScopedEnv no_token("BRIVANE_WORKSPACE_TOKEN", std::nullopt);
  auto back_end = desktop();
  EXPECT_EQ(outcome(back_end.click(3, 4, "left", false)), couldnt_ask);
  EXPECT_EQ(outcome(back_end.scroll(3, 4, 1)), couldnt_ask);
  EXPECT_EQ(outcome(back_end.type_text("x")), couldnt_ask);
  EXPECT_EQ(outcome(back_end.move_to(5, 6)), "ok");
  EXPECT_EQ(outcome(back_end.check_stop()), "ok");
  EXPECT_TRUE(bridge.requests().empty());
}

TEST_F(Desktop, OpeningFailuresCarryTheHintOnlyWithoutAToken) {
  {
    auto back_end = desktop({{"codes", {{"Start", 1}}}});
    EXPECT_EQ(outcome(back_end.move_to(1, 1)),
              "Screen control wasn't allowed: the system dialog was closed or denied." + hint);
  }
  computer_wayland::save_token("kept");
  auto back_end = desktop({{"codes", {{"Start", 1}}}});
  EXPECT_EQ(outcome(back_end.move_to(1, 1)), "Screen control wasn't allowed: the system dialog was closed or denied.");
}

TEST_F(Desktop, AFailedCallDropsAndClosesTheSessionWithoutAStop) {
  auto back_end = desktop({{"fail", {"NotifyPointerButton"}}});
  EXPECT_EQ(outcome(back_end.click(3, 4, "left", false)),
            "org.freedesktop.DBus.Error.Failed: scripted failure of NotifyPointerButton");
  EXPECT_EQ(outcome(back_end.check_stop()), "ok");
  EXPECT_EQ(outcome(back_end.click(3, 4, "left", false)), "ok");
  EXPECT_EQ(portal->calls(), (opening + Calls{motion(3, 4), button(272, 1), close_call, create, devices_with("token-1"), sources, start,
                                             motion(3, 4), button(272, 1), button(272, 0)}));
  EXPECT_EQ(outcome(back_end.check_stop()), "ok");
}

TEST_F(Desktop, TheUsersStopHoldsForItsTimeThenANewSessionOpens) {
  timing.stop_hold = 300ms;
  auto back_end = desktop({{"end_on", {"NotifyPointerButton"}}});
  EXPECT_EQ(outcome(back_end.click(3, 4, "left", false)), "org.freedesktop.DBus.Error.AccessDenied: Invalid session");
  EXPECT_EQ(outcome(back_end.check_stop()), stopped);
  std::this_thread::sleep_for(timing.stop_hold);
  EXPECT_EQ(outcome(back_end.check_stop()), "ok");
  EXPECT_EQ(outcome(back_end.check_stop()), "ok");
  EXPECT_EQ(outcome(back_end.move_to(7, 8)), "ok");
  auto calls = portal->calls();
  EXPECT_EQ(Calls(calls.end() - 5, calls.end()), (Calls{create, devices_with("token-1"), sources, start, motion(7, 8)}));
}

TEST_F(Desktop, AQuietSessionIsClosedWithoutAStop) {
  timing.idle_after = 200ms;
  timing.idle_tick = 20ms;
  auto back_end = desktop();
  EXPECT_EQ(outcome(back_end.move_to(1, 1)), "ok");
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (portal->calls().back() != close_call && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(portal->calls(), (opening + Calls{motion(1, 1), close_call}));
  EXPECT_EQ(outcome(back_end.check_stop()), "ok");
  EXPECT_EQ(outcome(back_end.move_to(2, 2)), "ok");
  EXPECT_EQ(portal->calls(), (opening + Calls{motion(1, 1), close_call, create, devices_with("token-1"), sources, start, motion(2, 2)}));
}

TEST_F(Desktop, TheSessionIsClosedWhenTheBackEndGoes) {
  {
    auto back_end = desktop();
    EXPECT_EQ(outcome(back_end.move_to(1, 1)), "ok");
  }
  EXPECT_EQ(portal->calls(), (opening + Calls{motion(1, 1), close_call}));
}

TEST_F(Desktop, ScreenshotsThroughTheCaptureTool) {
  write_png(dir.path() / "picture.png", 3840, 2160);
  // Deadlines long enough for the fake tool (a Python script) to start on a
  // busy machine; the real one is 3 s.
  timing.capture.deadline = 10s;
  auto back_end = desktop();
  mode("png");
  auto shot = back_end.screenshot();
  ASSERT_TRUE(shot) << shot.error();
  EXPECT_EQ(shot->w, 1280u);
  EXPECT_EQ(shot->h, 720u);
  EXPECT_EQ(shot->screen_w, 1920u);
  EXPECT_EQ(shot->screen_h, 1080u);
  EXPECT_FALSE(shot->data.empty());
  EXPECT_EQ(read("argv"),
            "-q pipewiresrc fd=3 path=42 num-buffers=1 always-copy=true ! videoconvert ! pngenc ! fdsink fd=1");
  EXPECT_EQ(read("fds"), "0:other 1:other 2:other 3:socket");
  EXPECT_EQ(portal->calls(), (opening + Calls{"OpenPipeWireRemote(SESSION, {})"}));

  struct Case {
    std::string mode;
    std::string error;
  } failures[] = {
      {"fail", "Taking the screenshot failed: ERROR: from element pipewiresrc0: target not found"},
      {"empty", "Taking the screenshot failed: no details"},
      {"hang", "The screen didn't send a picture in time. Try again."},
      {"big", "Taking the screenshot failed: the picture is larger than 1 MiB"},
  };
  timing.capture = {3s, std::size_t{1} << 20};
  auto quick_one = desktop();
  for (const auto& c : failures) {
    SCOPED_TRACE(c.mode);
    mode(c.mode);
    auto failed = quick_one.screenshot();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.error);
  }
  write_png(dir.path() / "picture.png", 16385, 2);
  mode("png");
  EXPECT_EQ(quick_one.screenshot().error(),
            "Taking the screenshot failed: the picture is 16385x2, more than 16384 pixels on a side");
  fs::remove(dir.path() / "bin" / "gst-launch-1.0");
  EXPECT_EQ(quick_one.screenshot().error(),
            "gst-launch-1.0 isn't installed. Open Settings > Computer use in Brivane and click Install.");
}

// The reader itself is tested with its own fixtures; here only that the back
// end hands it its element questions, under the Wayland flag, without the portal.
TEST_F(Desktop, ElementQuestionsGoToTheWaylandReader) {
  auto back_end = desktop();
  EXPECT_TRUE(back_end.atspi().wayland());
  EXPECT_EQ(back_end.ui_locate(1).error(), computer_linux_atspi::gone_text);
  EXPECT_EQ(back_end.ui_press(1).error(), computer_linux_atspi::gone_text);
  EXPECT_EQ(portal->calls(), Calls{});
}

TEST(Keysyms, FollowTheCharacterRule) {
  struct Case {
    char32_t c;
    std::uint32_t sym;
  } cases[] = {{U'a', 0x61}, {U'~', 0x7E}, {U'é', 0xE9}, {0xA0, 0xA0}, {U'€', 0x10020AC}, {U'\t', 0xFF09},
               {U'\n', 0xFF0D}, {U'\r', 0xFF0D}, {0x7F, 0x100007F}, {0x1B, 0x100001B}, {U'✓', 0x1002713}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(computer_wayland::char_keysym(c.c), c.sym);
  }
  auto keys = computer_input::parse_keys("alt+f12+pagedown+space+meta");
  ASSERT_TRUE(keys);
  std::vector<std::uint32_t> syms;
  for (const auto& k : *keys) syms.push_back(computer_wayland::keysym(k));
  EXPECT_EQ(syms, (std::vector<std::uint32_t>{0xFFE9, 0xFFC9, 0xFF56, 0x20, 0xFFEB}));
}

}  // namespace
