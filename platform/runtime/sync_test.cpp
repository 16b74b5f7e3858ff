#include "platform/runtime/sync.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "platform/runtime/test_support.hpp"
#include "platform/runtime/timeout.hpp"

namespace platform::runtime {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

using testing_support::run_under_deadline;
using testing_support::yield_once;

TEST(AsyncMutex, GrantsWaitersInArrivalOrder) {
  run_under_deadline([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    AsyncMutex mutex(ex);
    std::vector<int> order;
    auto first = co_await mutex.lock();
    int done = 0;
    for (int i = 0; i < 8; ++i) {
      asio::co_spawn(ex, [&, i]() -> asio::awaitable<void> {
        auto g = co_await mutex.lock();
        order.push_back(i);
        co_await yield_once();  // hold it across a suspension
        ++done;
      }, asio::detached);
      co_await yield_once();  // let task i park before task i+1 starts
    }
    EXPECT_TRUE(order.empty());
    first.unlock();
    while (done < 8) co_await yield_once();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  });
}

TEST(AsyncMutex, TryLockNeverWaitsNorJumpsTheQueue) {
  run_under_deadline([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    AsyncMutex mutex(ex);
    auto g = mutex.try_lock();
    CO_ASSERT_TRUE(g);
    EXPECT_FALSE(mutex.try_lock());
    bool waiter_got_it = false;
    asio::co_spawn(ex, [&]() -> asio::awaitable<void> {
      auto w = co_await mutex.lock();
      waiter_got_it = true;
      co_await yield_once();
    }, asio::detached);
    co_await yield_once();
    g.reset();  // hands the lock to the parked waiter, not to the next try_lock
    EXPECT_FALSE(mutex.try_lock());
    while (!waiter_got_it) co_await yield_once();
    co_await yield_once();
    co_await yield_once();
    EXPECT_TRUE(mutex.try_lock());
  });
}

TEST(Broadcast, SmokeCompiles) {
  run_under_deadline([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    Broadcast<std::string> bus(ex, 2);
    auto rx = bus.subscribe();
    bus.send("a");
    auto v = co_await rx.recv();
    EXPECT_EQ(*v, "a");
    auto [tx, orx] = Oneshot<int>::make(ex);
    tx.send(3);
    EXPECT_EQ(co_await orx.recv(), 3);
    auto t = co_await with_timeout(rx.recv(), 10ms);
    EXPECT_FALSE(t);
  });
}

}  // namespace
}  // namespace platform::runtime
