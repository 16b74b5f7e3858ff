// Helpers for this folder's tests: a coroutine under a deadline, and an
// assertion that ends a coroutine (gtest's ASSERT_ macros use `return`).
#pragma once

#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <exception>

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

}  // namespace platform::runtime::testing_support
