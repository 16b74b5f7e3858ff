#include "platform/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>

namespace platform::runtime {
namespace {

using namespace std::chrono_literals;

// Standard error redirected into a pipe, read line by line: a line that a
// worker writes is waited for (under a deadline) instead of hoped for.
class StderrPipe {
 public:
  StderrPipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_ = fds[0];
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(fds[1], 2);
    ::close(fds[1]);
  }
  ~StderrPipe() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    ::close(read_);
  }
  std::string read_line() {
    std::string line;
    char c = 0;
    while (c != '\n') {
      pollfd p{read_, POLLIN, 0};
      if (::poll(&p, 1, 30'000) != 1 || ::read(read_, &c, 1) != 1) return line + "<nothing more within 30 s>";
      line += c;
    }
    return line;
  }

 private:
  int read_ = -1;
  int saved_ = -1;
};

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

}  // namespace
}  // namespace platform::runtime
