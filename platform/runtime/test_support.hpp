// Helpers for this folder's tests: a coroutine under a deadline, an
// assertion that ends a coroutine (gtest's ASSERT_ macros use `return`), and
// standard error read back through a pipe.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#define CO_ASSERT_TRUE(condition)                 \
  do {                                            \
    const bool co_assert_ok = static_cast<bool>(condition);      \
    EXPECT_TRUE(co_assert_ok) << #condition;      \
    if (!co_assert_ok) co_return;                 \
  } while (0)

namespace platform::runtime::testing_support {

// Runs the coroutine made by `make` to its end on `io` (fresh by default),
// under a deadline that fails the test instead of hanging it; its exception
// is rethrown to the test.
template <class F>
void run_under_deadline(asio::io_context& io, F make, std::chrono::seconds deadline = std::chrono::seconds(30)) {
  bool finished = false;
  std::exception_ptr failure;
  asio::co_spawn(io, make(), [&](std::exception_ptr e) {
    finished = true;
    failure = e;
  });
  io.run_for(deadline);
  ASSERT_TRUE(finished) << "the task did not finish before the deadline";
  if (failure) std::rethrow_exception(failure);
}

template <class F>
void run_under_deadline(F make, std::chrono::seconds deadline = std::chrono::seconds(30)) {
  asio::io_context io;
  run_under_deadline(io, std::move(make), deadline);
}

inline asio::awaitable<void> yield_once() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

// Standard error redirected into a pipe, read line by line: a line that a
// worker writes is waited for (under a deadline) instead of hoped for.
class StderrPipe {
 public:
  StderrPipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_ = fds[0];
    std::fflush(stderr);
    saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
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

}  // namespace platform::runtime::testing_support
