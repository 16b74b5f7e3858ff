#include "computer/wayland/portal.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

#include "computer/testing/scoped_env.hpp"
#include "computer/wayland/testing/calls.hpp"
#include "computer/wayland/testing/fake_desktop.hpp"
#include "computer/wayland/token.hpp"

namespace {

using namespace std::chrono_literals;
using computer_testing::ScopedEnv;
using computer_wayland::testing::FakeBus;
using computer_wayland::testing::FakePortal;
using computer_wayland::testing::TempDir;
using platform::json::Json;
using computer_wayland::testing::Calls;
using namespace computer_wayland::testing::calls;

const std::string cancelled = "Screen control wasn't allowed: the system dialog was closed or denied.";
const std::string no_portal = "This desktop has no remote desktop portal, so apps can't control the screen.";

class Portal : public ::testing::Test {
 protected:
  FakeBus bus;
  TempDir state;
  ScopedEnv bus_env{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
  ScopedEnv state_env{"XDG_STATE_HOME", state.path().string()};

  std::unique_ptr<computer_wayland::Runtime> runtime() {
    auto made = computer_wayland::runtime();
    EXPECT_TRUE(made);
    return std::move(*made);
  }
};

TEST_F(Portal, OpensASessionOrSaysWhyNot) {
  struct Case {
    std::string name;
    Json scenario;
    std::optional<std::string> token;
    std::string result;  // "1920x1080 @42" or the error text
    Calls calls;
    std::optional<std::string> saved = "token-1";
  } cases[] = {
      {"granted", Json::object(), std::nullopt, "1920x1080 @42", {create, devices, sources, start}},
      {"saved token offered to SelectDevices only",
       Json::object(),
       "old",
       "1920x1080 @42",
       {create, devices_with("old"), sources, start}},
      {"session handle as a path", {{"session_handle", "o"}}, std::nullopt, "1920x1080 @42",
       {create, devices, sources, start}},
      {"cancelled at Start", {{"codes", {{"Start", 1}}}}, "old", cancelled,
       {create, devices_with("old"), sources,
        start, close_call}, "old"},
      {"refused at Start", {{"codes", {{"Start", 2}}}}, std::nullopt,
       "The desktop portal failed: Portal request didn't succeed: Other", {create, devices, sources, start, close_call},
       std::nullopt},
      {"cancelled at CreateSession", {{"codes", {{"CreateSession", 1}}}}, std::nullopt, cancelled, {create},
       std::nullopt},
      {"cancel at SelectDevices goes unnoticed", {{"codes", {{"SelectDevices", 1}, {"SelectSources", 2}}}},
       std::nullopt, "1920x1080 @42", {create, devices, sources, start}},
      {"pointer only", {{"devices", 2}}, std::nullopt,
       "Screen control needs both the mouse and the keyboard. Allow both in the dialog.",
       {create, devices, sources, start, close_call}, std::nullopt},
      {"no devices", {{"devices", nullptr}}, std::nullopt,
       "Screen control needs both the mouse and the keyboard. Allow both in the dialog.",
       {create, devices, sources, start, close_call}, std::nullopt},
      {"touch too", {{"devices", 7}}, std::nullopt, "1920x1080 @42", {create, devices, sources, start}},
      {"no streams", {{"streams", nullptr}}, std::nullopt, "No screen was shared. Pick a screen in the dialog.",
       {create, devices, sources, start, close_call}, std::nullopt},
      {"empty streams", {{"streams", Json::array()}}, std::nullopt,
       "No screen was shared. Pick a screen in the dialog.", {create, devices, sources, start, close_call}, std::nullopt},
      {"first stream without a size", {{"streams", Json::parse(R"([{"node":7},{"node":8,"size":[10,10]}])")}},
       std::nullopt, "The portal didn't say how big the screen is.", {create, devices, sources, start, close_call},
       std::nullopt},
      {"sizes raised to one", {{"streams", Json::parse(R"([{"node":7,"size":[0,-4]},{"node":8}])")}}, std::nullopt,
       "1x1 @7", {create, devices, sources, start}},
      {"no restore token", {{"restore_token", nullptr}}, "old", "1920x1080 @42",
       {create, devices_with("old"), sources,
        start}, "old"},
      {"no remote desktop interface", {{"interfaces", {"ScreenCast"}}}, std::nullopt, no_portal, {}, std::nullopt},
      {"no screen-cast interface", {{"interfaces", {"RemoteDesktop"}}}, std::nullopt, no_portal, {}, std::nullopt},
      {"SelectSources unanswered", {{"silent", {"SelectSources"}}}, std::nullopt,
       "The desktop portal failed: the portal did not answer SelectSources within 0.3 seconds",
       {create, devices, sources, close_call}, std::nullopt},
      {"CreateSession unanswered", {{"silent", {"CreateSession"}}}, std::nullopt,
       "The desktop portal failed: the portal did not answer CreateSession within 0.3 seconds", {create},
       std::nullopt},
  };
  auto rt = runtime();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    computer_wayland::forget_permission();
    if (c.token) computer_wayland::save_token(*c.token);
    FakePortal portal(bus, c.scenario);
    // A short limit only where the portal stays silent: a loaded machine can
    // keep an answer longer than that.
    const auto silent = c.scenario.contains("silent");
    auto session = computer_wayland::open_session(*rt, c.token, silent ? 300ms : 10s);
    std::string result = session ? fmt::format("{}x{} @{}", session->size.width, session->size.height, session->node)
                                 : session.error();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(portal.calls(), c.calls);
    EXPECT_EQ(computer_wayland::read_token(), c.saved);
    if (session) computer_wayland::close_session(*rt, *session->session);
  }
}

TEST_F(Portal, WithoutAPortalServiceTheBusSaysSo) {
  auto rt = runtime();
  auto session = computer_wayland::open_session(*rt, std::nullopt);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(),
            "The desktop portal failed: org.freedesktop.DBus.Error.ServiceUnknown: The name "
            "org.freedesktop.portal.Desktop was not provided by any .service files");
  auto ready = computer_wayland::portal_ready(*rt);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error(), session.error());
}

// GLib would answer an autolaunch address by starting a bus of its own.
TEST(PortalBus, AnAddressThatStartsABusIsRefused) {
  computer_wayland::testing::TempDir empty;
  ScopedEnv bus_env{"DBUS_SESSION_BUS_ADDRESS", std::string("autolaunch:")};
  ScopedEnv runtime_env{"XDG_RUNTIME_DIR", empty.path().string()};
  auto rt = computer_wayland::runtime();
  ASSERT_TRUE(rt);
  auto ready = computer_wayland::portal_ready(**rt);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error(), "The desktop portal failed: no session bus: DBUS_SESSION_BUS_ADDRESS asks for one started on the spot");
}

TEST_F(Portal, ReadyNeedsKeyboardAndPointer) {
  struct Case {
    Json scenario;
    std::string result;
  } cases[] = {
      {{{"device_types", 3}}, "true"},
      {{{"device_types", 7}}, "true"},
      {{{"device_types", 0}}, "false"},
      {{{"device_types", 1}}, "false"},
      {{{"device_types", 2}}, "false"},
      {{{"device_types", 4}}, "false"},
      {{{"device_types", 5}}, "false"},
      {{{"device_types", 6}}, "false"},
      {{{"device_types", 8}}, "The desktop portal failed: unknown device types 8"},
      {{{"device_types", 11}}, "The desktop portal failed: unknown device types 11"},
      {{{"interfaces", {"ScreenCast"}}}, no_portal},
  };
  auto rt = runtime();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario.dump());
    FakePortal portal(bus, c.scenario);
    auto ready = computer_wayland::portal_ready(*rt);
    EXPECT_EQ(ready ? (*ready ? "true" : "false") : ready.error(), c.result);
    EXPECT_EQ(portal.calls(), Calls{});
  }
}

TEST_F(Portal, PermissionAlwaysAsksAndKeepsTheNewToken) {
  computer_wayland::save_token("old");
  {
    FakePortal portal(bus, {{"restore_token", "fresh"}});
    EXPECT_TRUE(computer_wayland::request_permission());
    EXPECT_EQ(portal.calls(), (Calls{create, devices, sources, start, close_call}));
    EXPECT_EQ(computer_wayland::read_token(), "fresh");
  }
  FakePortal portal(bus, {{"codes", {{"Start", 1}}}});
  auto refused = computer_wayland::request_permission();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), cancelled);
  EXPECT_EQ(computer_wayland::read_token(), "fresh");
}

TEST_F(Portal, OpensARemoteAndWatchesForTheEnd) {
  FakePortal portal(bus, Json::object());
  auto rt = runtime();
  auto session = computer_wayland::open_session(*rt, std::nullopt);
  ASSERT_TRUE(session);
  auto fd = computer_wayland::open_pipewire_remote(*rt, *session);
  ASSERT_TRUE(fd);
  int type = 0;
  socklen_t size = sizeof type;
  EXPECT_EQ(::getsockopt(*fd, SOL_SOCKET, SO_TYPE, &type, &size), 0);
  EXPECT_EQ(type, SOCK_STREAM);
  EXPECT_EQ(::fcntl(*fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  ::close(*fd);

  std::promise<void> ended;
  computer_wayland::watch_closed(*rt, session->session, [&] { ended.set_value(); });
  auto moved = computer_wayland::call(*rt, session->remote, "NotifyPointerMotionAbsolute",
                                      g_variant_new("(o@a{sv}udd)", session->session->path.c_str(),
                                                    g_variant_new("a{sv}", nullptr), 42u, 3.0, 4.0));
  EXPECT_TRUE(moved);
  portal.end_sessions();
  EXPECT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
  auto refused = computer_wayland::call(*rt, session->remote, "NotifyPointerButton",
                                        g_variant_new("(o@a{sv}iu)", session->session->path.c_str(),
                                                      g_variant_new("a{sv}", nullptr), 272, 1u));
  ASSERT_FALSE(refused);
  EXPECT_EQ(computer_wayland::fail(refused.error()), "org.freedesktop.DBus.Error.AccessDenied: Invalid session");
  auto calls = portal.calls();
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls[4], "OpenPipeWireRemote(SESSION, {})");
  EXPECT_EQ(calls[5], "NotifyPointerMotionAbsolute(SESSION, {}, uint32 42, 3.0, 4.0)");
}

}  // namespace
