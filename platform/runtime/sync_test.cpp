#include "platform/runtime/sync.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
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

using StrResult = tl::expected<std::string, std::variant<Lagged, Closed>>;

std::string describe(const StrResult& r) {
  if (r) return "value " + *r;
  if (auto* lag = std::get_if<Lagged>(&r.error())) return "lagged " + std::to_string(lag->missed);
  return "closed";
}

std::string describe_int(const std::optional<tl::expected<int, std::variant<Lagged, Closed>>>& r) {
  if (!r) return "nothing";
  if (*r) return "value " + std::to_string(**r);
  return std::holds_alternative<Lagged>(r->error()) ? "lagged" : "closed";
}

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
    bool waiter_done = false;
    asio::co_spawn(ex, [&]() -> asio::awaitable<void> {
      auto w = co_await mutex.lock();
      waiter_got_it = true;
      co_await yield_once();
      w.unlock();
      waiter_done = true;
    }, asio::detached);
    co_await yield_once();
    g.reset();  // hands the lock to the parked waiter, not to the next try_lock
    EXPECT_FALSE(mutex.try_lock());
    while (!waiter_done) co_await yield_once();
    EXPECT_TRUE(waiter_got_it);
    EXPECT_TRUE(mutex.try_lock());
  });
}

TEST(AsyncMutex, ExcludesAcrossWorkerThreadsWithTimeouts) {
  Runtime rt(4, 1);
  std::atomic<int> holders{0}, overlaps{0}, entered{0}, finished{0};
  AsyncMutex mutex(rt.executor());
  constexpr int tasks = 64, rounds = 40;
  std::promise<void> all_done;
  for (int t = 0; t < tasks; ++t) {
    rt.spawn("contender", [&]() -> asio::awaitable<void> {
      for (int i = 0; i < rounds; ++i) {
        // Half of the attempts give up quickly: cancellation must not leave a
        // ghost waiter that swallows a grant.
        auto g = co_await with_timeout(mutex.lock(), (i % 2) ? 1us : 10s);
        if (!g) continue;
        if (holders.fetch_add(1) != 0) overlaps.fetch_add(1);
        entered.fetch_add(1);
        co_await yield_once();
        holders.fetch_sub(1);
      }
      if (finished.fetch_add(1) + 1 == tasks) all_done.set_value();
    });
  }
  ASSERT_EQ(all_done.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GE(entered.load(), tasks * rounds / 2);  // every patient attempt got in
  EXPECT_TRUE(mutex.try_lock());
}

TEST(Broadcast, LagIsReportedOnceThenTheOldestKeptFollows) {
  run_under_deadline([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    Broadcast<std::string> bus(ex, 2);
    bus.send("before anyone listens");
    auto rx = bus.subscribe();
    auto other = bus.subscribe();
    for (auto v : {"0", "1", "2", "3", "4"}) bus.send(v);
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) seen.push_back(describe(co_await rx.recv()));
    EXPECT_EQ(seen, (std::vector<std::string>{"lagged 3", "value 3", "value 4"}));
    bus.send("5");
    EXPECT_EQ(describe(co_await rx.recv()), "value 5");
    // The other receiver keeps its own place.
    EXPECT_EQ(describe(co_await other.recv()), "lagged 4");
    EXPECT_EQ(describe(co_await other.recv()), "value 4");
  });
}

TEST(Broadcast, ClosedOnlyAfterTheReceiverDrained) {
  run_under_deadline([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto bus = std::make_unique<Broadcast<std::string>>(ex, 8);
    auto rx = bus->subscribe();
    auto idle = bus->subscribe();
    bus->send("a");
    bus->send("b");
    bus.reset();
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(describe(co_await rx.recv()));
    EXPECT_EQ(seen, (std::vector<std::string>{"value a", "value b", "closed", "closed"}));
    (void)idle;
  });
}

TEST(Broadcast, AParkedReceiverWakesForAValueAndForTheEnd) {
  run_under_deadline([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto bus = std::make_unique<Broadcast<std::string>>(ex, 4);
    auto rx = bus->subscribe();
    std::vector<std::string> seen;
    bool done = false;
    asio::co_spawn(ex, [&]() -> asio::awaitable<void> {
      for (int i = 0; i < 2; ++i) seen.push_back(describe(co_await rx.recv()));
      done = true;
    }, asio::detached);
    co_await yield_once();
    bus->send("x");
    co_await yield_once();
    co_await yield_once();
    bus.reset();
    while (!done) co_await yield_once();
    EXPECT_EQ(seen, (std::vector<std::string>{"value x", "closed"}));
  });
}

TEST(Broadcast, ABatchWakesParkedReceiversOnceItEnds) {
  run_under_deadline([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    Broadcast<std::string> bus(ex, 8);
    auto rx = bus.subscribe();
    auto peek = bus.subscribe();
    std::vector<std::string> seen;
    asio::co_spawn(ex, [&]() -> asio::awaitable<void> {
      for (int i = 0; i < 3; ++i) seen.push_back(describe(co_await rx.recv()));
    }, asio::detached);
    co_await yield_once();  // parked
    {
      auto batch = bus.batch();
      batch.send("a");
      batch.send("b");
      // Published at once; only the wake waits for the end of the batch.
      auto now = peek.try_recv();
      EXPECT_TRUE(now && *now && **now == "a");
      co_await yield_once();
      co_await yield_once();
      EXPECT_TRUE(seen.empty());
    }
    co_await yield_once();
    co_await yield_once();
    EXPECT_EQ(seen, (std::vector<std::string>{"value a", "value b"}));
    bus.send("c");
    while (seen.size() < 3) co_await yield_once();
    EXPECT_EQ(seen.back(), "value c");
  });
}

TEST(Broadcast, ValuesAlreadyThereComeInOrderAcrossBreaksAndAfterALag) {
  run_under_deadline([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    Broadcast<int> bus(ex, 300);
    auto rx = bus.subscribe();
    {
      auto batch = bus.batch();
      for (int i = 0; i < 500; ++i) batch.send(i);
    }
    auto first = co_await rx.recv();
    EXPECT_TRUE(!first && std::holds_alternative<Lagged>(first.error()) &&
                std::get<Lagged>(first.error()).missed == 200u);
    // Far more than are taken in a row without a break.
    for (int i = 200; i < 500; ++i) {
      auto got = co_await rx.recv();
      EXPECT_TRUE(got && *got == i) << i;
    }
    EXPECT_FALSE(rx.try_recv().has_value());
  });
}

TEST(Broadcast, SendAllHandsOverInOrderAndGivesBackWhatFellOut) {
  run_under_deadline([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    Broadcast<std::string> bus(ex, 3);
    std::vector<std::string> values{"a", "b"};
    bus.batch().send_all(values);  // nobody listens: dropped, and left where they were
    EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));
    auto rx = bus.subscribe();
    std::vector<std::string> seen;
    asio::co_spawn(ex, [&]() -> asio::awaitable<void> {
      for (int i = 0; i < 4; ++i) seen.push_back(describe(co_await rx.recv()));
    }, asio::detached);
    co_await yield_once();  // parked
    values = {"0", "1", "2", "3", "4"};
    {
      auto batch = bus.batch();
      batch.send_all(values);
      // Three are kept: the first two fell out, and come back in the places of 3 and 4.
      EXPECT_EQ(values[3], "0");
      EXPECT_EQ(values[4], "1");
      co_await yield_once();
      co_await yield_once();
      EXPECT_TRUE(seen.empty()) << "woken only when the batch ends";
    }
    while (seen.size() < 4) co_await yield_once();
    EXPECT_EQ(seen, (std::vector<std::string>{"lagged 2", "value 2", "value 3", "value 4"}));
  });
}

TEST(Oneshot, ValueDropAndLateSend) {
  run_under_deadline([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    {
      auto [tx, rx] = Oneshot<std::string>::make(ex);
      EXPECT_TRUE(tx.send("v"));
      EXPECT_EQ(co_await rx.recv(), std::optional<std::string>("v"));
    }
    {
      auto [tx, rx] = Oneshot<std::string>::make(ex);
      { auto dropped = std::move(tx); }
      EXPECT_EQ(co_await rx.recv(), std::nullopt);
    }
    {
      // The receiver is already waiting when the sender goes away.
      auto pair = Oneshot<std::string>::make(ex);
      auto tx = std::make_unique<Oneshot<std::string>::Sender>(std::move(pair.first));
      asio::co_spawn(ex, [&tx]() -> asio::awaitable<void> {
        co_await yield_once();
        tx.reset();
      }, asio::detached);
      EXPECT_EQ(co_await pair.second.recv(), std::nullopt);
    }
    {
      // A sender whose receiver is gone still completes quietly.
      auto [tx, rx] = Oneshot<int>::make(ex);
      { auto gone = std::move(rx); }
      EXPECT_TRUE(tx.send(1));
      EXPECT_FALSE(tx.send(2));
    }
  });
}

// Each waiting operation loses a race against a timer; it must really stop
// waiting: what arrives later goes to the next waiter, and nothing stays parked
// (the io_context runs out of work and stops by itself).
TEST(Cancellation, EveryWaitingOperationStopsWhenItLosesARace) {
  struct Case {
    std::string name;
    std::function<asio::awaitable<void>()> body;
  };
  std::vector<Case> cases;
  cases.push_back({"mutex lock", []() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    AsyncMutex mutex(ex);
    auto held = co_await mutex.lock();
    asio::steady_timer timer(ex, 5ms);
    auto first = co_await (mutex.lock() || timer.async_wait(asio::use_awaitable));
    EXPECT_EQ(first.index(), 1u);
    held.unlock();
    EXPECT_TRUE(mutex.try_lock()) << "the cancelled waiter kept its place in the queue";
  }});
  cases.push_back({"broadcast recv", []() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    Broadcast<std::string> bus(ex, 4);
    auto rx = bus.subscribe();
    asio::steady_timer timer(ex, 5ms);
    auto first = co_await (rx.recv() || timer.async_wait(asio::use_awaitable));
    EXPECT_EQ(first.index(), 1u);
    bus.send("later");
    EXPECT_EQ(describe(co_await rx.recv()), "value later");
  }});
  cases.push_back({"oneshot recv", []() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto [tx, rx] = Oneshot<int>::make(ex);
    asio::steady_timer timer(ex, 5ms);
    auto first = co_await (rx.recv() || timer.async_wait(asio::use_awaitable));
    EXPECT_EQ(first.index(), 1u);
    tx.send(7);
    EXPECT_EQ(co_await rx.recv(), std::optional<int>(7));
  }});
  cases.push_back({"with_timeout helper", []() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    AsyncMutex mutex(ex);
    auto held = co_await mutex.lock();
    auto got = co_await with_timeout(mutex.lock(), 5ms);
    EXPECT_FALSE(got);
    held.unlock();
    auto again = co_await with_timeout(mutex.lock(), 10s);
    EXPECT_TRUE(again && again->owns_lock());
  }});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    run_under_deadline(io, c.body);
    EXPECT_TRUE(io.stopped()) << "something is still parked";
  }
}

TEST(Cancellation, WinnerValueIsKept) {
  run_under_deadline([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    Broadcast<std::string> bus(ex, 4);
    auto rx = bus.subscribe();
    bus.send("ready");
    asio::steady_timer timer(ex, 10s);
    auto first = co_await (rx.recv() || timer.async_wait(asio::use_awaitable));
    CO_ASSERT_TRUE(first.index() == 0);
    EXPECT_EQ(describe(std::get<0>(first)), "value ready");
  });
}

// A static lock, or one a test leaves behind, may go after the runtime whose
// executor (a strand) it was made with; the sanitizer run catches a primitive
// that kept that executor.
asio::awaitable<void> wait_on(Broadcast<int>::Receiver rx) { (void)co_await rx.recv(); }

TEST(Sync, AnOwnerMayEndWhileItsLoopIsTornDown) {
  // The bus goes with a handler the loop destroys unrun, after its strands have
  // shut down: the parked receiver's wake cannot be posted, so it is destroyed
  // at once, and the receiver in it lets go of the bus's state.
  auto io = std::make_unique<asio::io_context>();
  auto bus = std::make_shared<Broadcast<int>>(4);
  asio::co_spawn(asio::make_strand(*io), wait_on(bus->subscribe()), asio::detached);
  io->poll();
  ASSERT_EQ(bus->receiver_count(), 1u);
  asio::post(*io, [bus = std::move(bus)] {});
  io.reset();
}

TEST(Sync, PrimitivesMayOutliveTheRuntimeTheyWereMadeWith) {
  std::optional<AsyncMutex> mutex;
  std::optional<Broadcast<int>> bus;
  std::optional<Broadcast<int>::Receiver> rx;
  std::unique_ptr<Oneshot<int>::Sender> tx;
  {
    Runtime rt(1, 1);
    mutex.emplace(rt.executor());
    bus.emplace(rt.executor(), 4);
    rx.emplace(bus->subscribe());
    tx = std::make_unique<Oneshot<int>::Sender>(Oneshot<int>::make(rt.executor()).first);
  }
  EXPECT_TRUE(mutex->try_lock());
  bus->send(1);
  EXPECT_EQ(describe_int(rx->try_recv()), "value 1");
  EXPECT_TRUE(tx->send(2));
  mutex.reset();
  rx.reset();
  bus.reset();
  tx.reset();
}

}  // namespace
}  // namespace platform::runtime
