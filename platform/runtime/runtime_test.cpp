#include "platform/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/runtime/test_support.hpp"

namespace platform::runtime {
namespace {

using namespace std::chrono_literals;
using testing_support::StderrPipe;

TEST(Runtime, SpawnLogsAFailureUnderTheTaskName) {
  Runtime rt(2, 1);
  StderrPipe err;
  std::string detail = "pipe closed";
  // Capturing lambdas: the captures must still be alive when the body runs.
  rt.spawn("reader", [&detail]() -> asio::awaitable<void> {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    throw std::runtime_error(detail);
  });
  EXPECT_EQ(err.read_line(), "task reader failed: pipe closed\n");
  rt.spawn("counter", [&detail]() -> asio::awaitable<int> {
    if (!detail.empty()) throw 42;
    co_return 1;
  });
  EXPECT_EQ(err.read_line(), "task counter failed: unknown exception\n");
  rt.spawn("plain", []() -> asio::awaitable<void> {
    throw std::logic_error("bad state");
    co_return;
  }());
  EXPECT_EQ(err.read_line(), "task plain failed: bad state\n");
}

TEST(Runtime, ACleanEndLogsNothing) {
  testing::internal::CaptureStderr();
  log_task_failure("clean", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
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
  });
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
  });
  ASSERT_EQ(parked.get_future().wait_for(30s), std::future_status::ready);
  rt.shutdown();
  rt.shutdown();
  EXPECT_TRUE(rt.io().stopped());
}

// How many threads the process has.
int thread_count() {
  std::ifstream status{"/proc/self/status"};
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// A task that locks a weak reference to the runtime can end up holding the last
// one: the runtime then goes inside that task's handler, on its own worker. The
// task's frame must outlive the handler and go with the io_context after it.
TEST(Runtime, TheLastOwnerMayLetGoOnAWorker) {
  struct Sentinel {
    std::promise<void>* gone;
    ~Sentinel() { gone->set_value(); }
  };
  const int threads_before = thread_count();
  auto rt = std::make_shared<Runtime>(2, 1);
  std::weak_ptr<Runtime> weak = rt;
  std::promise<void> locked, released, frame_gone;
  auto main_released = released.get_future();
  rt->spawn("last owner", [&, weak]() -> asio::awaitable<void> {
    Sentinel sentinel{&frame_gone};
    {
      auto owner = weak.lock();
      locked.set_value();
      main_released.wait();
    }
    // Runs on after the runtime is gone; the stopped context never resumes it.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    ADD_FAILURE() << "resumed after the runtime ended";
  });
  ASSERT_EQ(locked.get_future().wait_for(30s), std::future_status::ready);
  rt.reset();
  released.set_value();
  EXPECT_EQ(frame_gone.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(weak.expired());
  // The worker that ended it finishes on its own; the process must not end
  // under it.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (thread_count() != threads_before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(thread_count(), threads_before);
}

}  // namespace
}  // namespace platform::runtime
