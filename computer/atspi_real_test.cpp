// The reader and the X11 back end against the real accessibility service:
// Xvfb, a private session bus from which at-spi2-core's bus launcher starts
// on demand (its socket goes into the test's own XDG_RUNTIME_DIR), and real
// GTK 3 windows.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "computer/real_desktop.hpp"
#include "computer/server.hpp"
#include "computer/testing/atspi_standin.hpp"
#include "computer/x11_support.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using computer_testing::Child;
using computer_use::Json;

constexpr auto patience = std::chrono::seconds(60);

// Started by the tests below from this very executable (ATSPI_OWN_WINDOW
// set): a window of "our own" program, which the listing must leave out. It
// runs before any test is looked at and never returns.
[[maybe_unused]] const bool own_window = [] {
  if (!std::getenv("ATSPI_OWN_WINDOW")) return false;
  // GTK names the accessible application after the program name.
  g_set_prgname("Own Window");
  g_set_application_name("Own Window");
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), gtk_button_new_with_label("Ours"));
  gtk_widget_show_all(window);
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  std::exit(0);
}();

class AtspiReal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/atspi-real-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    directory = pattern;
    const std::string runtime = directory + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    ::setenv("HOME", directory.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (directory + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (directory + "/cache").c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("GTK_A11Y", "atspi", 1);
    ::unsetenv("NO_AT_BRIDGE");
    ::unsetenv("WAYLAND_DISPLAY");
    xvfb = new Child({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    ASSERT_FALSE(xvfb->first_line().empty());
    ::setenv("DISPLAY", (":" + xvfb->first_line()).c_str(), 1);
    // The standard session configuration: its service files start the
    // accessibility bus launcher on the first "GetAddress".
    bus = new Child({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_FALSE(bus->first_line().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->first_line().c_str(), 1);
    ASSERT_TRUE(computer_x11::init());
    form = new Child({"/usr/bin/python3", std::string(GTK_FORM), "Form"});
    ASSERT_EQ(form->first_line(), "ready");
    ::setenv("ATSPI_OWN_WINDOW", "1", 1);
    own = new Child({"/proc/self/exe"});
    ASSERT_EQ(own->first_line(), "ready");
    ::unsetenv("ATSPI_OWN_WINDOW");
  }

  static void TearDownTestSuite() {
    delete own;
    delete form;
    delete bus;
    delete xvfb;
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }

  // A snapshot of `app` once the application has registered, rendered.
  static computer_input::Result<std::string> read(computer_use::Server<computer_input::RealDesktop>& server,
                                                  const std::string& app, bool all = false) {
    computer_input::Result<std::string> text = tl::unexpected(std::string("never read"));
    for (auto start = Clock::now(); Clock::now() - start < patience;) {
      text = server.read(app, all);
      if (text) return text;
    }
    return text;
  }

  static inline std::string directory;
  static inline Child* xvfb = nullptr;
  static inline Child* bus = nullptr;
  static inline Child* form = nullptr;
  static inline Child* own = nullptr;
};

computer_use::Server<computer_input::RealDesktop> server() {
  return computer_use::Server<computer_input::RealDesktop>(computer_input::RealDesktop(), false,
                                                           [](std::chrono::milliseconds) {});
}

const computer_tree::RefEntry* ref(const std::vector<computer_tree::RefEntry>& refs, std::string_view label,
                                   std::uint64_t* number) {
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (refs[i].label == label) {
      *number = i + 1;
      return &refs[i];
    }
  }
  return nullptr;
}

// Reads the own window with a reader told that nothing is ours, once it has
// registered.
computer_input::Result<computer_tree::UiTree> own_window_seen() {
  computer_linux_atspi::Atspi blind(false, {[](std::uint32_t) -> computer_input::Result<bool> { return false; },
                                            [](std::uint32_t) -> computer_input::Result<void> { return {}; }});
  computer_input::Result<computer_tree::UiTree> seen = tl::unexpected(std::string("never read"));
  for (auto start = Clock::now(); !seen && Clock::now() - start < patience;) seen = blind.tree("Own Window");
  return seen;
}

TEST_F(AtspiReal, ReadsAKnownWindowExactly) {
  ASSERT_TRUE(own_window_seen());  // and left out below
  auto reader = server();
  auto text = read(reader, "Form");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "Form (snapshot s1, 4 refs)\n"
            "window \"Form\" @s1:e1\n"
            "  textarea = \"hello\" @s1:e2\n"
            "  button \"Press me\" @s1:e3\n"
            "  checkbox \"Remember\" = \"off\" @s1:e4");
}

TEST_F(AtspiReal, TheToolServerProcessAnswersASnapshot) {
  auto reader = server();
  ASSERT_TRUE(read(reader, "Form"));  // registered
  // Another executable than ours: to the server the own window is just an app.
  ASSERT_TRUE(own_window_seen());
  const std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"snapshot","arguments":{"app":"form"}}})" "\n";
  ::setenv("BRIVANE_DESKTOP_SESSION", "1", 1);
  const std::string script = "printf '%s' \"$1\" | \"$0\" --computer-use-mcp";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), COMPUTER_USE_SERVER, input.c_str(), nullptr};
  gchar* out = nullptr;
  gint status = 0;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                           &out, nullptr, &status, nullptr));
  ::unsetenv("BRIVANE_DESKTOP_SESSION");
  std::string output = out;
  g_free(out);
  auto lines = output.substr(output.find('\n') + 1);
  auto reply = Json::parse(lines.substr(0, lines.find('\n')));
  EXPECT_EQ(reply["id"], 2);
  EXPECT_EQ(reply["result"]["isError"], false);
  EXPECT_EQ(reply["result"]["content"][0]["text"],
            "Form (snapshot s1, 4 refs)\n"
            "window \"Form\" @s1:e1\n"
            "  textarea = \"hello\" @s1:e2\n"
            "  button \"Press me\" @s1:e3\n"
            "  checkbox \"Remember\" = \"off\" @s1:e4\n"
            "Other open apps: Own Window");
}

TEST_F(AtspiReal, OurOwnProcessIsNotListed) {
  auto seen = own_window_seen();
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(seen->app, "Own Window");

  auto reader = server();
  ASSERT_TRUE(read(reader, "Form"));
  auto own_tree = reader.desktop.atspi().tree("Own Window");
  ASSERT_FALSE(own_tree);
  EXPECT_EQ(own_tree.error(), "No open app is called `Own Window`. Open apps: Form.");
}

TEST_F(AtspiReal, RefsPressToggleAndTypeWithoutMovingThePointerForAPress) {
  auto reader = server();
  ASSERT_TRUE(read(reader, "Form"));
  auto injector = reader.desktop.injector();
  ASSERT_TRUE(injector) << injector.error();
  ASSERT_TRUE((*injector)->move_to(1000, 700));
  ASSERT_TRUE(reader.desktop.move_to(1000, 700));

  std::uint64_t number = 0;
  ASSERT_TRUE(ref(reader.refs, "button \"Press me\"", &number));
  auto clicked = reader.call("click", Json{{"ref", fmt::format("@s{}:e{}", reader.last_snapshot, number)}});
  ASSERT_FALSE(clicked["isError"].get<bool>()) << clicked.dump();
  EXPECT_NE(clicked.dump().find("Clicked button \\\"Press me\\\"."), std::string::npos) << clicked.dump();
  auto pointer = (*injector)->pointer();
  ASSERT_TRUE(pointer);
  EXPECT_EQ(*pointer, (computer_input::Point{1000, 700}));
  auto after = reader.desktop.atspi().tree("Form");
  ASSERT_TRUE(after);

  ASSERT_TRUE(read(reader, "Form"));
  ASSERT_TRUE(ref(reader.refs, "checkbox \"Remember\"", &number));
  auto toggled = reader.call("click", Json{{"ref", fmt::format("@s{}:e{}", reader.last_snapshot, number)}});
  EXPECT_NE(toggled.dump().find("checkbox \\\"Remember\\\" = \\\"on\\\""), std::string::npos) << toggled.dump();

  for (std::size_t i = 0; i < reader.refs.size(); ++i) {
    if (reader.refs[i].label.rfind("textarea", 0) == 0) number = i + 1;
  }
  auto typed = reader.call("type_text", Json{{"ref", fmt::format("@s{}:e{}", reader.last_snapshot, number)},
                                             {"text", " wörld"}});
  EXPECT_NE(typed.dump().find("wörld"), std::string::npos) << typed.dump();

  auto text = read(reader, "Form", true);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Pressed 1"), std::string::npos) << *text;
}

}  // namespace
