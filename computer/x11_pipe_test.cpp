// The desktop executable's `--computer-use-mcp` mode under Xvfb: it takes
// the X11 back end, captures the screen and refuses its own windows.
#include <gtest/gtest.h>

#include <string>

#include "computer/testing/x_session.hpp"
#include "computer/x11_support.hpp"
#include "platform/json/json.hpp"

namespace {

using computer_testing::Connection;
using computer_testing::Program;
using computer_testing::Xvfb;
using platform::json::Json;

std::string call(int id, const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + arguments + "}}\n";
}

// The tool server on `display` of `xvfb`, in an X11 session.
Program server_on(const Xvfb& xvfb, const std::string& display) {
  auto env = xvfb.env();
  for (auto& [name, value] : env) {
    if (name == "DISPLAY") value = display;
  }
  env.push_back({"BRIVANE_DESKTOP_SESSION", "1"});
  env.push_back({"WAYLAND_DISPLAY", std::nullopt});
  env.push_back({"XDG_SESSION_TYPE", std::nullopt});
  return Program::with_input(BRIVANE_DESKTOP, {"--computer-use-mcp"}, env);
}

TEST(ComputerUseX11Pipe, TheDesktopExecutableTakesTheX11BackEnd) {
  Xvfb xvfb;
  Connection c(xvfb.display());
  auto server = server_on(xvfb, xvfb.display());

  server.write(call(1, "screenshot", "{}"));
  auto shot = server.line();
  ASSERT_TRUE(shot);
  Json reply = Json::parse(*shot);
  const Json& content = reply["result"]["content"];
  ASSERT_EQ(content.size(), 2u) << *shot;
  EXPECT_EQ(content[0]["text"], "Captured. Screenshot is 1280x800.");
  EXPECT_EQ(content[1]["mimeType"], "image/jpeg");
  EXPECT_EQ(content[1]["data"].get<std::string>().substr(0, 4), "/9j/");  // the JPEG start marker

  // A window that names the server's own process is one of ours.
  auto own = c.window(100, 100, 200, 200);
  c.set_pid(own, static_cast<std::uint32_t>(server.pid()));
  // Image (100, 100) is screen (125, 125) at this scale.
  server.write(call(2, "click", R"({"x":120,"y":120})"));
  auto click = server.line();
  ASSERT_TRUE(click);
  Json refused = Json::parse(*click);
  EXPECT_EQ(refused["result"]["isError"], true);
  EXPECT_EQ(refused["result"]["content"][0]["text"], std::string(computer_x11::own_window_text));
  server.write(call(3, "move_mouse", R"({"x":600,"y":600})"));
  auto moved = server.line();
  ASSERT_TRUE(moved);
  EXPECT_EQ(Json::parse(*moved)["result"]["content"][0]["text"], "Moved. Screenshot is 1280x800.");
}

// Screen 1 is larger than screen 0, and only it holds a window.
TEST(ComputerUseX11Pipe, ActsOnTheScreenThatDisplayNames) {
  Xvfb xvfb("800x600x24", {"-screen", "1", "1024x768x24"});
  const std::string second = xvfb.display() + ".1";
  Connection c(second);
  auto target = c.window(100, 100, 200, 200);
  c.select_input(target, XCB_EVENT_MASK_BUTTON_PRESS);
  auto server = server_on(xvfb, second);

  server.write(call(1, "screenshot", "{}"));
  auto shot = server.line();
  ASSERT_TRUE(shot);
  EXPECT_EQ(Json::parse(*shot)["result"]["content"][0]["text"], "Captured. Screenshot is 1024x768.");
  server.write(call(2, "click", R"({"x":150,"y":160})"));
  EXPECT_TRUE(c.until_button_press(target, 50, 60));
  auto clicked = server.line();
  ASSERT_TRUE(clicked);
  EXPECT_FALSE(Json::parse(*clicked)["result"].value("isError", false)) << *clicked;
}

}  // namespace
