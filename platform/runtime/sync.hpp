// Task synchronisation for coroutines on the runtime: an asynchronous mutex that
// grants waiters in arrival order, a bounded broadcast channel whose sender never
// waits, and a one-shot slot. Every waiting operation honours Asio's
// per-operation cancellation (so the loser of `a || timer` really stops waiting;
// it ends with a system_error of operation_aborted), and all of them may be used
// from any thread. A task resumes on its own executor, never inside the caller
// of `unlock`, `send` or a destructor. Constructors take the executor of the
// tasks that will use them, as Asio's objects do, but keep nothing of it: a
// primitive that outlives its runtime (a static, say) must not hold a strand
// of a destroyed io_context. A value that arrives at the very instant
// a race is lost is dropped with the loser's result, as `a || b` drops any
// (a lock granted then is released again, so the mutex never leaks).
#pragma once

#include <pthread.h>

#include <asio.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <tl/expected.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "platform/runtime/detail/park.hpp"

namespace platform::runtime {

namespace detail {
struct MutexState;
}

class AsyncMutex {
 public:
  // Movable RAII ownership; unlocks on destruction. A default Guard owns nothing.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }
    bool owns_lock() const noexcept { return state_ != nullptr; }
    explicit operator bool() const noexcept { return owns_lock(); }
    void unlock() noexcept;  // early release; idempotent

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<detail::MutexState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::MutexState> state_;
  };

  AsyncMutex();
  explicit AsyncMutex(const asio::any_io_executor& executor);
  // Waiters still parked when the mutex goes away end with operation_aborted.
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  asio::awaitable<Guard> lock();          // FIFO among waiters
  std::optional<Guard> try_lock();        // never waits

 private:
  std::shared_ptr<detail::MutexState> state_;
};

namespace detail {
struct MutexState {
  std::mutex mutex;
  bool locked = false;
  WaitList<AsyncMutex::Guard> waiters;
};
}  // namespace detail

// Receivers that fell more than `capacity` behind get `Lagged{missed}` once and
// then continue with the oldest value still kept.
struct Lagged { std::uint64_t missed; };
struct Closed {};

namespace detail {
// A mutex that spins briefly before it sleeps (glibc's adaptive kind). For a
// lock held a few dozen instructions at a time by two busy threads, where
// sleeping and waking in the kernel costs far more than the wait itself.
class SpinFirstMutex {
 public:
  SpinFirstMutex();
  ~SpinFirstMutex();
  SpinFirstMutex(const SpinFirstMutex&) = delete;
  SpinFirstMutex& operator=(const SpinFirstMutex&) = delete;
  void lock() noexcept { pthread_mutex_lock(&mutex_); }
  void unlock() noexcept { pthread_mutex_unlock(&mutex_); }
  bool try_lock() noexcept { return pthread_mutex_trylock(&mutex_) == 0; }

 private:
  pthread_mutex_t mutex_;
};
}  // namespace detail

template <class T>
class Broadcast {
  using Result = tl::expected<T, std::variant<Lagged, Closed>>;
  struct State {
    // A busy producer and a busy receiver both take it for every value.
    detail::SpinFirstMutex mutex;
    detail::WaitList<Result> waiters;
    // The last `capacity` values, value `seq` at `seq % capacity`: a ring, so
    // a send allocates nothing while it holds the lock.
    std::vector<std::optional<T>> kept;
    std::uint64_t first_seq = 0;  // sequence number of the oldest value kept
    std::uint64_t next_seq = 0;   // sequence number of the next send
    std::size_t capacity;
    std::size_t receivers = 0;
    bool closed = false;
    explicit State(std::size_t c) : kept(c == 0 ? 1 : c), capacity(c == 0 ? 1 : c) {}
  };

 public:
  class Receiver {
   public:
    Receiver(Receiver&& other) noexcept
        : state_(std::move(other.state_)), next_(other.next_) {}
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
        next_ = other.next_;
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // A value, Lagged, or Closed once the channel is gone and drained.
    // One `recv` at a time per receiver. What is already there is taken
    // without a trip through the executor, up to `takes_before_a_break` in a
    // row, so a busy listener does not cost a scheduler round per value and
    // still lets other work run.
    asio::awaitable<Result> recv() {
      // Checked in place: a nested coroutine here would cost a frame per value.
      const auto cancellation = co_await asio::this_coro::cancellation_state;
      if (cancellation.cancelled() != asio::cancellation_type::none) {
        throw std::system_error(asio::error::operation_aborted);
      }
      if (++takes_in_a_row_ < takes_before_a_break) {
        if (auto now = try_recv()) co_return std::move(*now);
      }
      takes_in_a_row_ = 0;
      auto state = state_;
      while (true) {
        auto got = co_await detail::park<Result>(
            state, [this, &state]() { return take(*state); }, asio::use_awaitable);
        if (got) co_return std::move(*got);
        co_await detail::throw_if_cancelled();
      }
    }

    // Like `recv` without waiting: nullopt when nothing is there yet.
    std::optional<Result> try_recv() {
      std::lock_guard lock(state_->mutex);
      return take(*state_);
    }

   private:
    friend class Broadcast;
    Receiver(std::shared_ptr<State> state, std::uint64_t next) : state_(std::move(state)), next_(next) {}
    // Each break is a trip through the scheduler, which on a pool of several
    // workers also wakes an idle one: a value costs a listener far less.
    static constexpr unsigned takes_before_a_break = 256;

    // Under the state's lock.
    std::optional<Result> take(State& s) {
      if (next_ < s.first_seq) {
        Lagged lag{s.first_seq - next_};
        next_ = s.first_seq;
        return Result(tl::unexpect, lag);
      }
      if (next_ < s.next_seq) {
        std::optional<Result> out;
        out.emplace(*s.kept[static_cast<std::size_t>(next_ % s.capacity)]);
        ++next_;
        return out;
      }
      if (s.closed) return Result(tl::unexpect, Closed{});
      return std::nullopt;
    }

    void release() {
      if (!state_) return;
      // The last reference may be ours: the state (and its mutex) must
      // outlive the lock.
      auto state = std::move(state_);
      std::lock_guard lock(state->mutex);
      --state->receivers;
    }

    std::shared_ptr<State> state_;
    std::uint64_t next_;
    unsigned takes_in_a_row_ = 0;
  };

  // Sends that wake the parked receivers once, when the batch ends, instead of
  // once per value: a producer that handles a burst (a buffer full of lines)
  // costs its listeners one wake per burst. Values are there for `try_recv`
  // at once; only the wake waits. Keep a batch short and never hold one
  // across a suspension, or listeners sleep on values they could take.
  class Batch {
   public:
    Batch(Batch&& other) noexcept : state_(std::move(other.state_)), sent_(std::exchange(other.sent_, false)) {}
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    Batch& operator=(Batch&&) = delete;
    ~Batch() { flush(); }

    void send(T value) { sent_ = push(*state_, std::move(value)) || sent_; }
    // Sends every value of `values`, in order, under one lock: a burst costs
    // the lock that the receivers take for every value one hand-over, not one
    // per value. Each element is left holding what fell out of the kept
    // values in its place (or a moved-from value), to reuse or destroy outside
    // the lock; with nobody subscribed the values are dropped, as by `send`,
    // and stay where they are.
    void send_all(std::span<T> values) { sent_ = push_all(*state_, values) || sent_; }
    // Wakes now what the sends so far left parked; the batch stays usable.
    void flush() {
      if (!state_ || !sent_) return;
      sent_ = false;
      wake(*state_);
    }

   private:
    friend class Broadcast;
    explicit Batch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
    bool sent_ = false;
  };

  explicit Broadcast(std::size_t capacity) : state_(std::make_shared<State>(capacity)) {}
  Broadcast(const asio::any_io_executor&, std::size_t capacity) : Broadcast(capacity) {}
  ~Broadcast() {
    if (!state_) return;
    detail::Parked<Result> woken;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
      woken = state_->waiters.take_all();
    }
    detail::complete_all(std::move(woken), {});
  }
  Broadcast(Broadcast&&) noexcept = default;
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;

  void send(T value) {  // never waits; dropped when nobody subscribes
    if (push(*state_, std::move(value))) wake(*state_);
  }

  Batch batch() { return Batch(state_); }

  Receiver subscribe() {  // sees only what is sent after this call
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
    return Receiver(state_, state_->next_seq);
  }

  std::size_t receiver_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->receivers;
  }

 private:
  // False when nobody subscribes and the value was dropped.
  static bool push(State& s, T value) {
    // The value that falls out is destroyed after the lock is released: the
    // receivers take that lock for every value, and a destructor may free.
    std::optional<T> dropped;
    std::lock_guard lock(s.mutex);
    if (s.receivers == 0) return false;
    auto& slot = s.kept[static_cast<std::size_t>(s.next_seq % s.capacity)];
    if (s.next_seq - s.first_seq == s.capacity) {
      dropped = std::move(slot);
      ++s.first_seq;
    }
    slot = std::move(value);
    ++s.next_seq;
    return true;
  }

  static bool push_all(State& s, std::span<T> values) {
    std::lock_guard lock(s.mutex);
    if (s.receivers == 0) return false;
    for (auto& value : values) {
      auto& slot = s.kept[static_cast<std::size_t>(s.next_seq % s.capacity)];
      if (s.next_seq - s.first_seq == s.capacity) ++s.first_seq;
      if (slot) {
        std::swap(*slot, value);
      } else {
        slot.emplace(std::move(value));
      }
      ++s.next_seq;
    }
    return !values.empty();
  }

  static void wake(State& s) {
    detail::Parked<Result> woken;
    {
      std::lock_guard lock(s.mutex);
      woken = s.waiters.take_all();
    }
    detail::complete_all(std::move(woken), {});
  }

  std::shared_ptr<State> state_;
};

template <class T>
class Oneshot {
  struct State {
    std::mutex mutex;
    detail::WaitList<std::optional<T>> waiters;
    std::optional<T> value;
    bool sender_gone = false;
  };

 public:
  // send(T) once; dropping it without a value closes the slot.
  class Sender {
   public:
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { close(); }
    // False when the sender was already used or moved from. The receiver may be gone.
    bool send(T value) {
      if (!state_) return false;
      auto state = std::move(state_);
      detail::Parked<std::optional<T>> woken;
      {
        std::lock_guard lock(state->mutex);
        state->value.emplace(std::move(value));
        state->sender_gone = true;
        woken = state->waiters.take_all();
      }
      detail::complete_all(std::move(woken), {});
      return true;
    }

   private:
    friend class Oneshot;
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    void close() {
      if (!state_) return;
      auto state = std::move(state_);
      detail::Parked<std::optional<T>> woken;
      {
        std::lock_guard lock(state->mutex);
        state->sender_gone = true;
        woken = state->waiters.take_all();
      }
      detail::complete_all(std::move(woken), {});
    }
    std::shared_ptr<State> state_;
  };

  // recv(): the value, or nullopt when the sender closed without one.
  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;

    asio::awaitable<std::optional<T>> recv() {
      auto state = state_;
      while (true) {
        co_await detail::throw_if_cancelled();
        auto got = co_await detail::park<std::optional<T>>(
            state, [&state]() { return take(*state); }, asio::use_awaitable);
        if (got) co_return std::move(*got);
      }
    }
    // Never waits: nullopt while the slot is still open and empty.
    std::optional<std::optional<T>> try_recv() {
      std::lock_guard lock(state_->mutex);
      return take(*state_);
    }

   private:
    friend class Oneshot;
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    static std::optional<std::optional<T>> take(State& s) {
      if (s.value) {
        std::optional<T> v = std::move(s.value);
        s.value.reset();
        return std::optional<std::optional<T>>(std::move(v));
      }
      if (s.sender_gone) return std::optional<std::optional<T>>(std::optional<T>{});
      return std::nullopt;
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
  static std::pair<Sender, Receiver> make(const asio::any_io_executor&) { return make(); }
};

}  // namespace platform::runtime
