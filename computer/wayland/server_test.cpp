// The real `--computer-use-mcp` entry on a Wayland session: the fake portal on
// a private bus, the scripted bridge and the fake capture tool, driven over
// the server's standard streams as the harness drives it.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "computer/atspi.hpp"
#include "computer/wayland/testing/calls.hpp"
#include "computer/wayland/testing/fake_desktop.hpp"
#include "computer/wayland/testing/listener.hpp"
#include "computer/wayland/token.hpp"

namespace {

using computer_wayland::testing::Calls;
using computer_wayland::testing::FakeBus;
using computer_wayland::testing::FakePortal;
using computer_wayland::testing::Listener;
using computer_wayland::testing::TempDir;
using platform::json::Json;
using namespace computer_wayland::testing::calls;
namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The server as a child with its standard streams piped; one request line
// in, one reply line out.
class Server {
 public:
  Server(const std::string& program, Env env) {
    platform::runtime::SpawnOptions options;
    options.program = program;
    options.args = {"--computer-use-mcp"};
    options.env = std::move(env);
    options.clear_env = true;
    options.in = platform::runtime::Stdio::pipe;
    options.out = platform::runtime::Stdio::pipe;
    options.err = platform::runtime::Stdio::null;
    options.kill_on_drop = true;
    auto child = platform::runtime::ChildProcess::spawn(io_.get_executor(), std::move(options));
    if (!child) throw std::runtime_error(child.error());
    child_.emplace(std::move(*child));
    in_ = child_->take_stdin()->release();
    out_ = child_->take_stdout()->release();
  }
  ~Server() {
    if (in_ >= 0) ::close(in_);
    ::close(out_);
  }

  Json call(const std::string& tool, const Json& arguments) {
    Json request{{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", "tools/call"},
                 {"params", {{"name", tool}, {"arguments", arguments}}}};
    std::string line = request.dump() + "\n";
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return nullptr;
    std::string reply;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') reply += c;
    return Json::parse(reply)["result"];
  }

  // Ends standard input and waits for the server to exit.
  int finish() {
    ::close(in_);
    in_ = -1;
    char c;
    while (::read(out_, &c, 1) == 1) {
    }
    std::optional<int> code;
    asio::co_spawn(io_, [&]() -> asio::awaitable<void> { code = (co_await child_->wait()).code; }, asio::detached);
    io_.run();
    return code.value_or(-1);
  }

 private:
  asio::io_context io_;
  std::optional<platform::runtime::ChildProcess> child_;
  int in_ = -1;
  int out_ = -1;
  int id_ = 0;
};

std::string text_of(const Json& result) { return result["content"][0]["text"]; }

void write_png(const fs::path& file, std::uint32_t width, std::uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image), 0x40);
  ASSERT_NE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr), 0);
}

class WaylandServer : public ::testing::Test {
 protected:
  FakeBus bus;
  TempDir dir;
  Listener bridge{[](int fd) { ::send(fd, "{\"onBrivane\":false}\n", 20, MSG_NOSIGNAL); }};

  void SetUp() override {
    fs::create_directories(dir.path() / "bin");
    fs::copy_file(fs::path(FAKE_GST_LAUNCH), dir.path() / "bin" / "gst-launch-1.0");
    std::ofstream(dir.path() / "mode") << "png";
    write_png(dir.path() / "picture.png", 1920, 1080);
  }

  Env env(bool with_path = true) {
    Env values = {{"BRIVANE_DESKTOP_SESSION", "1"},
                  {"WAYLAND_DISPLAY", "wayland-test"},
                  {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                  {"XDG_STATE_HOME", (dir.path() / "state").string()},
                  {"BRIVANE_WORKSPACE_BRIDGE", bridge.addr()},
                  {"BRIVANE_WORKSPACE_TOKEN", "secret"},
                  {"FAKE_GST_DIR", dir.path().string()}};
    if (with_path) values.push_back({"PATH", (dir.path() / "bin").string()});
    return values;
  }
};

TEST_F(WaylandServer, SeesActsAndClosesItsSessionAtExit) {
  FakePortal portal(bus, Json::object());
  Server server(COMPUTER_USE_SERVER, env());
  auto shot = server.call("screenshot", Json::object());
  EXPECT_EQ(text_of(shot), "Captured. Screenshot is 1280x720.");
  EXPECT_EQ(shot["content"][1]["mimeType"], "image/jpeg");
  auto clicked = server.call("click", {{"x", 640}, {"y", 360}});
  EXPECT_EQ(text_of(clicked), "Clicked. Screenshot is 1280x720.");
  auto typed = server.call("type_text", {{"text", "é"}});
  EXPECT_EQ(text_of(typed), "Typed. Screenshot is 1280x720.");
  auto keys = server.call("press_keys", {{"keys", "ctrl+nope"}});
  EXPECT_EQ(text_of(keys), "Unknown key `nope`.");
  EXPECT_EQ(keys["isError"], true);
  auto snapshot = server.call("snapshot", Json::object());
  // No accessibility bus on the test's private session bus.
  EXPECT_EQ(text_of(snapshot), computer_linux_atspi::connect_text);
  EXPECT_EQ(server.finish(), 0);

  const std::string remote = "OpenPipeWireRemote(SESSION, {})";
  const std::string motion = "NotifyPointerMotionAbsolute(SESSION, {}, uint32 42, 960.0, 540.0)";
  EXPECT_EQ(portal.calls(),
            (Calls{create, devices, sources, start, remote, motion, "NotifyPointerButton(SESSION, {}, 272, uint32 1)",
                   "NotifyPointerButton(SESSION, {}, 272, uint32 0)", remote,
                   "NotifyKeyboardKeysym(SESSION, {}, 233, uint32 1)",
                   "NotifyKeyboardKeysym(SESSION, {}, 233, uint32 0)", remote, close_call}));
  EXPECT_EQ(bridge.requests(), (std::vector<std::string>{"{\"guard\":\"point\",\"token\":\"secret\"}\n",
                                                        "{\"guard\":\"focus\",\"token\":\"secret\"}\n",
                                                        "{\"guard\":\"focus\",\"token\":\"secret\"}\n"}));
  std::ifstream token(dir.path() / "state" / "brivane-desktop" / "computer-use-portal-token");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(token), {}), "token-1");
}

TEST_F(WaylandServer, WithoutPathTheToolIsLookedForInTheSystemFolders) {
  if (fs::exists("/usr/bin/gst-launch-1.0") || fs::exists("/bin/gst-launch-1.0")) GTEST_SKIP();
  FakePortal portal(bus, Json::object());
  Server server(COMPUTER_USE_SERVER, env(false));
  auto shot = server.call("screenshot", Json::object());
  EXPECT_EQ(text_of(shot), "gst-launch-1.0 isn't installed. Open Settings > Computer use in Brivane and click Install.");
  EXPECT_EQ(server.finish(), 0);
}

TEST_F(WaylandServer, ACancelledDialogAsksForTheSettings) {
  FakePortal portal(bus, {{"codes", {{"Start", 1}}}});
  Server server(COMPUTER_USE_SERVER, env());
  auto shot = server.call("screenshot", Json::object());
  EXPECT_EQ(text_of(shot),
            "Screen control wasn't allowed: the system dialog was closed or denied. Screen control isn't allowed. Ask "
            "the user to open Settings > Computer use in Brivane and click Allow screen control.");
  EXPECT_EQ(shot["isError"], true);
  EXPECT_EQ(server.finish(), 0);
}

}  // namespace
