#include "workspace/terminal/handoff.hpp"

#include <algorithm>

namespace workspace::terminal {

bool Handoff::put(std::string_view bytes) {
  std::unique_lock guard{lock_};
  while (!closed_ && waiting_.size() - taken_ >= limit) {
    putter_waits_ = true;
    changed_.wait(guard);
  }
  putter_waits_ = false;
  if (closed_) return false;
  if (taken_ == waiting_.size()) {
    waiting_.clear();
    taken_ = 0;
  }
  waiting_.append(bytes);
  // Waking costs a system call; only a taker that found nothing is asleep.
  const bool wake = taker_waits_;
  guard.unlock();
  if (wake) changed_.notify_all();
  return true;
}

bool Handoff::take(std::string& out, std::size_t most) {
  std::unique_lock guard{lock_};
  while (taken_ == waiting_.size() && !closed_) {
    taker_waits_ = true;
    changed_.wait(guard);
  }
  taker_waits_ = false;
  const std::size_t count = std::min(most, waiting_.size() - taken_);
  if (count == 0) return false;  // closed, and nothing left
  if (taken_ == 0 && count == waiting_.size()) {
    out.swap(waiting_);
    waiting_.clear();
  } else {
    out.assign(waiting_, taken_, count);
    taken_ += count;
  }
  if (taken_ == waiting_.size()) {
    waiting_.clear();
    taken_ = 0;
  } else if (taken_ >= limit) {
    waiting_.erase(0, taken_);
    taken_ = 0;
  }
  const bool wake = putter_waits_;
  guard.unlock();
  if (wake) changed_.notify_all();
  return true;
}

void Handoff::close() {
  {
    std::lock_guard guard{lock_};
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace workspace::terminal
