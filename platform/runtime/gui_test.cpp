#include "platform/runtime/gui.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/runtime/runtime.hpp"

namespace platform::runtime {
namespace {

using namespace std::chrono_literals;

// A GLib main loop on the default context, on a thread of its own that is
// marked as the GUI thread for the duration of the test.
class GuiLoop : public testing::Test {
 protected:
  void SetUp() override {
    std::promise<void> up;
    loop_ = g_main_loop_new(nullptr, FALSE);
    thread_ = std::thread([this, &up] {
      mark_gui_thread();
      gui_id_ = std::this_thread::get_id();
      up.set_value();
      g_main_loop_run(loop_);
    });
    up.get_future().wait();
  }
  void TearDown() override {
    post_to_gui([loop = loop_] { g_main_loop_quit(loop); });
    thread_.join();
    g_main_loop_unref(loop_);
  }
  // Waits (bounded) until everything posted so far has run.
  void drain() {
    std::promise<void> flushed;
    post_to_gui([&] { flushed.set_value(); });
    ASSERT_EQ(flushed.get_future().wait_for(30s), std::future_status::ready);
  }

  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::thread::id gui_id_;
};

TEST_F(GuiLoop, PostsRunLaterOnTheGuiThreadInOrder) {
  std::vector<std::string> log;  // touched only on the GUI thread
  std::promise<void> checked;
  // The GUI thread waits until both posts below are queued; otherwise it may
  // run the outer one before "second" is posted, and then "nested" is rightly
  // queued ahead of it.
  std::promise<void> both_posted;
  post_to_gui([gate = both_posted.get_future().share()] { gate.wait(); });
  post_to_gui([&] {
    EXPECT_TRUE(on_gui_thread());
    log.push_back("outer start");
    post_to_gui([&] { log.push_back("nested"); });
    log.push_back("outer end");  // the nested one has not run inline
    checked.set_value();
  });
  post_to_gui([&] { log.push_back("second"); });
  both_posted.set_value();
  ASSERT_EQ(checked.get_future().wait_for(30s), std::future_status::ready);
  drain();
  EXPECT_EQ(log, (std::vector<std::string>{"outer start", "outer end", "second", "nested"}));
  EXPECT_FALSE(on_gui_thread());
}

TEST_F(GuiLoop, KeepsPostingOrderAcrossThreads) {
  std::vector<int> seen;
  // Each thread posts after the previous one finished posting, so the order
  // across threads is defined; within a thread the order is program order.
  for (int t = 0; t < 4; ++t) {
    std::thread([&seen, t] {
      for (int i = 0; i < 100; ++i) post_to_gui([&seen, n = t * 100 + i] { seen.push_back(n); });
    }).join();
  }
  drain();
  ASSERT_EQ(seen.size(), 400u);
  for (int i = 0; i < 400; ++i) EXPECT_EQ(seen[i], i);
}

TEST_F(GuiLoop, AnExceptionInPostedWorkIsLoggedNotPropagated) {
  testing::internal::CaptureStderr();
  post_to_gui([] { throw std::runtime_error("widget gone"); });
  drain();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "task gui failed: widget gone\n");
}

TEST_F(GuiLoop, OnGuiReturnsResultsAndExceptionsToTheTask) {
  Runtime rt(2, 1);
  std::promise<void> done;
  std::thread::id ran_on;
  int value = 0;
  bool back_on_runtime = false;
  std::string caught;
  rt.spawn("gui", [&]() -> asio::awaitable<void> {
    value = co_await on_gui([&] {
      ran_on = std::this_thread::get_id();
      return 7;
    });
    back_on_runtime = rt.io().get_executor().running_in_this_thread();
    co_await on_gui([] {});
    try {
      co_await on_gui([]() -> int { throw std::runtime_error("no window"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(ran_on, gui_id_);
  EXPECT_TRUE(back_on_runtime);
  EXPECT_EQ(caught, "no window");
}

TEST_F(GuiLoop, OnGuiKeepsOrderWithPlainPosts) {
  Runtime rt(1, 1);
  std::vector<std::string> log;
  std::promise<void> done;
  rt.spawn("order", [&]() -> asio::awaitable<void> {
    post_to_gui([&] { log.push_back("posted first"); });
    co_await on_gui([&] { log.push_back("awaited"); });
    post_to_gui([&] { log.push_back("posted after"); });
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
  drain();
  EXPECT_EQ(log, (std::vector<std::string>{"posted first", "awaited", "posted after"}));
}

}  // namespace
}  // namespace platform::runtime
