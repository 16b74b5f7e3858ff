// The pseudo-terminal master as the session uses it: a write queue that never
// blocks its caller, drained by the reader thread when the terminal has room,
// and a wake-up descriptor that lets other threads reach that reader.
//
// Writing straight to the master would block once the terminal's input buffer
// is full, which happens whenever a program stops reading (a large paste into
// `sleep`). The GUI thread must not stall on that, and the reader thread, which
// also answers cursor queries, must not stop reading output while it waits, or
// the shell and the reader would wait on each other.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <tl/expected.hpp>

#include "platform/os/fd.hpp"

namespace workspace::terminal {

using platform::os::Fd;

class Channel {
 public:
  // `master` must be non-blocking.
  explicit Channel(Fd master);

  int master() const noexcept { return master_.get(); }
  int wake_fd() const noexcept { return wake_.get(); }

  // Sends what the terminal takes now and queues the rest, in order after
  // anything queued before. Fails only when the terminal refuses the bytes
  // for another reason than being full; then nothing of `data` is queued.
  tl::expected<void, std::string> write(std::string_view data);
  // The same for an answer of the terminal's own (a cursor report); dropped
  // while more than `reply_backlog` bytes of earlier answers wait unread, since
  // a program that asks and never reads would grow the queue without end.
  tl::expected<void, std::string> reply(std::string_view data);
  static constexpr std::size_t reply_backlog = 64 * 1024;
  // Writes queued bytes until the terminal is full again (reader thread).
  void drain();
  bool has_queued() const noexcept { return queued_.load(std::memory_order_acquire); }
  std::size_t queued_bytes();

  tl::expected<void, std::string> resize(std::uint16_t rows, std::uint16_t cols);

  // Asks the reader thread to stop; it notices at its next wake-up.
  void request_stop();
  bool stop_requested() const noexcept { return stop_.load(std::memory_order_acquire); }
  // Consumes pending wake-ups (reader thread).
  void clear_wake();

 private:
  void wake();
  tl::expected<void, std::string> send(std::string_view data, bool is_reply);
  void forget_sent_replies();

  Fd master_;
  Fd wake_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> queued_{false};
  std::mutex writer_lock_;
  std::string queue_;
  std::size_t sent_ = 0;  // bytes of `queue_` already written
  // Where each queued answer ends in `queue_`, with its length, oldest first.
  std::deque<std::pair<std::size_t, std::size_t>> replies_;
  std::size_t reply_bytes_ = 0;  // the lengths in `replies_`, summed
};

}  // namespace workspace::terminal
