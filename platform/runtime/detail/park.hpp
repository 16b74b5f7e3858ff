// Parking of waiting operations for the primitives of sync.hpp. A parked
// operation is completed exactly once: by its owner (a value, or an empty
// "look again" wake), by per-operation cancellation, or by the owner's end.
// Completion is always posted to the handler's executor, never run inline, and
// never happens under an owner's lock: an executor that is shutting down
// destroys the posted handler on the spot, and the waiting task's clean-up
// (a receiver letting go, say) takes that lock.
#pragma once

#include <asio.hpp>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

namespace platform::runtime::detail {

template <class V>
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void complete(std::error_code ec, std::optional<V> value) = 0;
};

template <class V, class Handler>
class WaiterFor final : public Waiter<V> {
 public:
  explicit WaiterFor(Handler handler)
      : handler_(std::move(handler)),
        home_(asio::prefer(asio::get_associated_executor(handler_), asio::execution::outstanding_work.tracked)) {}

  void complete(std::error_code ec, std::optional<V> value) override {
    auto home = std::move(home_);
    asio::post(home, [handler = std::move(handler_), ec, value = std::move(value)]() mutable {
      std::move(handler)(ec, std::move(value));
    });
  }

 private:
  Handler handler_;
  // Tracks work so the loop stays up while we are parked.
  std::decay_t<decltype(asio::prefer(asio::get_associated_executor(std::declval<const Handler&>()),
                                     asio::execution::outstanding_work.tracked))>
      home_;
};

template <class V>
using Parked = std::list<std::shared_ptr<Waiter<V>>>;

// Completes operations taken out of a wait list, once the owner's lock is released.
template <class V>
void complete_all(Parked<V> parked, std::error_code ec) {
  for (auto& w : parked) w->complete(ec, std::nullopt);
}

template <class V>
struct WaitList {
  Parked<V> items;

  bool remove(const Waiter<V>* w) {
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (it->get() == w) {
        items.erase(it);
        return true;
      }
    }
    return false;
  }
  std::shared_ptr<Waiter<V>> pop_front() {
    if (items.empty()) return nullptr;
    auto w = std::move(items.front());
    items.pop_front();
    return w;
  }
  // Every parked operation, for a wake-up or the owner's end; complete them
  // with `complete_all` after unlocking.
  [[nodiscard]] Parked<V> take_all() { return std::exchange(items, {}); }
};

// Lives in the cancellation slot; holds only weak references so that a late
// emission (after completion, or after the owner is gone) does nothing.
template <class V, class State>
struct CancelParked {
  std::weak_ptr<State> state;
  std::weak_ptr<Waiter<V>> waiter;

  void operator()(asio::cancellation_type type) {
    if (type == asio::cancellation_type::none) return;
    auto s = state.lock();
    auto w = waiter.lock();
    if (!s || !w) return;
    std::unique_lock lock(s->mutex);
    if (!s->waiters.remove(w.get())) return;
    lock.unlock();
    w->complete(asio::error::operation_aborted, std::nullopt);
  }
};

// Completes with (error_code, optional<V>): a value when `ready` (called under
// `state->mutex`) produced one, else whatever the owner later completes the
// parked operation with. `State` has `std::mutex mutex` and `WaitList<V> waiters`.
template <class V, class State, class Ready, class Token>
auto park(std::shared_ptr<State> state, Ready ready, Token&& token) {
  return asio::async_initiate<Token, void(std::error_code, std::optional<V>)>(
      [state = std::move(state), ready = std::move(ready)](auto handler) mutable {
        using Handler = decltype(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto waiter = std::make_shared<WaiterFor<V, Handler>>(std::move(handler));
        // Hooked before the waiter is published: once it is, another thread may
        // complete it and resume the task, which then owns the slot again.
        if (slot.is_connected()) {
          slot.template emplace<CancelParked<V, State>>(CancelParked<V, State>{state, waiter});
        }
        std::unique_lock lock(state->mutex);
        if (std::optional<V> now = ready()) {
          lock.unlock();
          waiter->complete({}, std::move(now));
          return;
        }
        state->waiters.items.push_back(std::move(waiter));
      },
      token);
}

// A wake that raced with the cancellation of the awaiting task must not park
// again: the emission has already happened and would never come back.
inline asio::awaitable<void> throw_if_cancelled() {
  auto cs = co_await asio::this_coro::cancellation_state;
  if (cs.cancelled() != asio::cancellation_type::none)
    throw std::system_error(asio::error::operation_aborted);
}

}  // namespace platform::runtime::detail
