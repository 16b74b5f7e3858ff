// The guard answer under a private X server with a real GTK window: the
// pointer over the window and over the bare root (moved with xdotool), the
// focus checks, kinds answered without a check, and a busy GUI thread.
#include "workspace/bridge/guard.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "platform/runtime/gui.hpp"
#include "platform/webview/test_display.hpp"

namespace computer_wayland {
namespace {

using namespace std::chrono_literals;

tl::expected<void, std::string> post(std::function<void()> work) {
  platform::runtime::post_to_gui(std::move(work));
  return {};
}

// Turns the GUI loop on this thread until `done` holds.
template <class F>
void turn_until(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  ASSERT_TRUE(done());
}

// The guard asked from another thread, as the bridge's blocking pool does,
// while this thread runs the GUI loop.
tl::expected<bool, std::string> ask(const std::string& kind) {
  auto answer = std::async(std::launch::async, [kind] { return guard_through(post, kind); });
  turn_until([&] { return answer.wait_for(0s) == std::future_status::ready; });
  return answer.get();
}

void move_pointer(int x, int y) {
  ASSERT_EQ(std::system(("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y)).c_str()), 0);
}

class GuardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new platform::webview::testing::TestDisplay;
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    platform::runtime::mark_gui_thread();
  }

  // The display's X server goes with the suite: each test runs in a process
  // of its own, and a server left behind outlives the whole test run.
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  GtkWidget* show(GtkWindowType type, int x, int y) {
    GtkWidget* window = gtk_window_new(type);
    gtk_window_move(GTK_WINDOW(window), x, y);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_widget_show_all(window);
    turn_until([&] { return gtk_widget_get_mapped(window); });
    gdk_display_sync(gdk_display_get_default());
    return window;
  }

  static platform::webview::testing::TestDisplay* display_;
};

platform::webview::testing::TestDisplay* GuardTest::display_ = nullptr;

TEST_F(GuardTest, PointAsksWhetherThePointerIsOverOurWindow) {
  GtkWidget* window = show(GTK_WINDOW_TOPLEVEL, 0, 0);
  move_pointer(100, 100);
  EXPECT_TRUE(pointer_on_app());
  EXPECT_EQ(ask("point"), true);

  move_pointer(900, 700);
  EXPECT_FALSE(pointer_on_app());
  EXPECT_EQ(ask("point"), false);
  // Kinds the check does not know are answered as our own, without a check.
  EXPECT_EQ(ask("Point"), true);
  EXPECT_EQ(ask(""), true);
  EXPECT_EQ(ask("window"), true);
  gtk_widget_destroy(window);
}

TEST_F(GuardTest, FocusCountsActiveToplevelsAndShownPopups) {
  GtkWidget* window = show(GTK_WINDOW_TOPLEVEL, 0, 0);
  gtk_widget_hide(window);
  turn_until([&] { return !gtk_widget_get_mapped(window); });
  EXPECT_FALSE(focus_on_app());
  EXPECT_EQ(ask("focus"), false);

  GtkWidget* popup = show(GTK_WINDOW_POPUP, 300, 300);
  EXPECT_TRUE(focus_on_app());
  EXPECT_EQ(ask("focus"), true);
  gtk_widget_destroy(popup);
  gtk_widget_destroy(window);
}

TEST_F(GuardTest, ABusyGuiThreadIsAnsweredAfterTwoSeconds) {
  // The GUI thread is stuck in one long piece of work for 3 s.
  post([] { std::this_thread::sleep_for(3s); });
  auto answer = std::async(std::launch::async, [] {
    const auto start = std::chrono::steady_clock::now();
    auto result = guard_through(post, "point");
    return std::pair{result, std::chrono::steady_clock::now() - start};
  });
  turn_until([&] { return answer.wait_for(0s) == std::future_status::ready; });
  auto [result, took] = answer.get();
  EXPECT_FALSE(result) << "no answer in time is an error, which the bridge answers as true";
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 2500ms);
  // The late check still runs; its answer is dropped.
  bool after = false;
  post([&] { after = true; });
  turn_until([&] { return after; });
}

TEST(AppGuard, WithoutARunningApplicationThereIsNoAnswer) {
  auto app = platform::webview::AppHandle::detached({});
  auto answer = app_guard(app, "point");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the application is not running");
}

}  // namespace
}  // namespace computer_wayland
