#include "platform/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace platform::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, SpawnLogsAFailureUnderTheTaskName) {
  struct Case {
    std::string name;
    std::function<asio::awaitable<void>()> task;
    std::string logged;
  } cases[] = {
      {"reader", []() -> asio::awaitable<void> { throw std::runtime_error("pipe closed"); co_return; },
       "task reader failed: pipe closed\n"},
      {"clean", []() -> asio::awaitable<void> { co_return; }, ""},
      {"odd", []() -> asio::awaitable<void> { throw 42; co_return; }, "task odd failed: unknown exception\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    {
      Runtime rt(2, 1);
      std::promise<void> ran;
      rt.spawn(c.name, [&]() -> asio::awaitable<void> {
        ran.set_value();
        co_await c.task();
      }());
      ASSERT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
      rt.shutdown();  // joins the workers, so the log line is written by now
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.logged);
  }
}

TEST(Runtime, BlockingRunsOnThePoolAndResumesOnTheRuntime) {
  Runtime rt(2, 2);
  std::promise<void> done;
  std::thread::id pool_thread, resumed_on_io;
  bool resumed_in_io = false;
  std::string caught;
  int value = 0;
  rt.spawn("blocking", [&]() -> asio::awaitable<void> {
    value = co_await rt.blocking([&] {
      pool_thread = std::this_thread::get_id();
      return 41 + 1;
    });
    resumed_in_io = rt.io().get_executor().running_in_this_thread();
    co_await rt.blocking([] {});  // void works too
    try {
      co_await rt.blocking([]() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    done.set_value();
  }());
  ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(resumed_in_io);
  EXPECT_NE(pool_thread, std::this_thread::get_id());
  EXPECT_EQ(caught, "disk gone");
}

TEST(Runtime, ShutdownIsIdempotentAndStopsParkedTasks) {
  Runtime rt(2, 1);
  std::promise<void> parked;
  rt.spawn("forever", [&]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 24h);
    parked.set_value();
    co_await timer.async_wait(asio::use_awaitable);
  }());
  ASSERT_EQ(parked.get_future().wait_for(30s), std::future_status::ready);
  rt.shutdown();
  rt.shutdown();
  EXPECT_TRUE(rt.io().stopped());
}

}  // namespace
}  // namespace platform::runtime
