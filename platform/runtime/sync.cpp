#include "platform/runtime/sync.hpp"

namespace platform::runtime {

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}

void AsyncMutex::Guard::unlock() noexcept {
  if (!state_) return;
  auto state = std::move(state_);
  std::unique_lock lock(state->mutex);
  // Ownership passes straight to the oldest waiter: the mutex never looks free
  // in between, so a `try_lock` or a newcomer cannot jump the queue.
  auto next = state->waiters.pop_front();
  if (!next) {
    state->locked = false;
    return;
  }
  lock.unlock();
  // Outside the lock: should the completion be dropped unrun, the Guard's own
  // unlock takes the lock again.
  next->complete({}, Guard(state));
}

detail::SpinFirstMutex::SpinFirstMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

detail::SpinFirstMutex::~SpinFirstMutex() { pthread_mutex_destroy(&mutex_); }

AsyncMutex::AsyncMutex() : state_(std::make_shared<detail::MutexState>()) {}
AsyncMutex::AsyncMutex(const asio::any_io_executor&) : AsyncMutex() {}

AsyncMutex::~AsyncMutex() {
  detail::Parked<Guard> woken;
  {
    std::lock_guard lock(state_->mutex);
    woken = state_->waiters.take_all();
  }
  detail::complete_all(std::move(woken), asio::error::operation_aborted);
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  auto state = state_;
  auto got = co_await detail::park<Guard>(
      state,
      [&state]() -> std::optional<Guard> {
        if (state->locked) return std::nullopt;
        state->locked = true;
        return Guard(state);
      },
      asio::use_awaitable);
  co_return std::move(*got);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(state_->mutex);
  if (state_->locked) return std::nullopt;
  state_->locked = true;
  return Guard(state_);
}

}  // namespace platform::runtime
