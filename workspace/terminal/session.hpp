// The state a terminal session shares with its reader thread and its exit
// waiter. Internal to this folder.
#pragma once

#include <sys/eventfd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "workspace/terminal/channel.hpp"
#include "workspace/terminal/foreground.hpp"
#include "workspace/terminal/spawn.hpp"
#include "workspace/terminal/terminals.hpp"

namespace workspace::terminal {

// What a session shares with its two threads; it lives until the last of the
// session, the reader and the exit waiter lets go of it.
struct Terminals::Shared {
  Shared(Spawned spawned, Size size)
      : channel(std::move(spawned.master)),
        child(std::move(spawned.child)),
        output(size.rows, size.cols),
        close_event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  Channel channel;  // the writer, and the master kept for resizing
  std::unique_ptr<Child> child;
  std::mutex output_lock;
  Output output;
  std::atomic<bool> running{true};
  std::atomic<bool> closed{false};
  Fd close_event;  // tells the exit waiter the shell was hung up by `close`

  // The foreground job noted by `close` just before the hang-up, for the exit
  // waiter; set before `close_event` fires.
  void keep_job(std::optional<ForegroundJob> job) {
    std::lock_guard lock{job_lock_};
    job_ = std::move(job);
  }
  std::optional<ForegroundJob> take_job() {
    std::lock_guard lock{job_lock_};
    return std::exchange(job_, std::nullopt);
  }

 private:
  std::mutex job_lock_;
  std::optional<ForegroundJob> job_;
};

}  // namespace workspace::terminal
