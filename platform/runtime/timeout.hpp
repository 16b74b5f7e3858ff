// A time limit around one awaitable: nullopt (or false for a void operation)
// when `limit` passes first. The operation is cancelled then, through Asio's
// per-operation cancellation, and has stopped waiting when this returns.
#pragma once

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <optional>

namespace platform::runtime {

template <class T>
asio::awaitable<std::optional<T>> with_timeout(asio::awaitable<T> operation, std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer{co_await asio::this_coro::executor, limit};
  auto first = co_await (std::move(operation) || timer.async_wait(asio::use_awaitable));
  if (first.index() == 0) co_return std::move(std::get<0>(first));
  co_return std::nullopt;
}

// True when the operation finished within `limit`.
inline asio::awaitable<bool> with_timeout(asio::awaitable<void> operation, std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer{co_await asio::this_coro::executor, limit};
  auto first = co_await (std::move(operation) || timer.async_wait(asio::use_awaitable));
  co_return first.index() == 0;
}

}  // namespace platform::runtime
