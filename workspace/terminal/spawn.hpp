// Starting a program on the slave side of a new pseudo-terminal, and the
// handle that waits for it and signals it. Everything the child needs is built
// before the fork; the child itself only makes async-signal-safe calls, so a
// fork from a busy multi-threaded process cannot deadlock in it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "platform/os/fd.hpp"

namespace workspace::terminal {

using platform::os::Fd;

struct SpawnRequest {
  std::string program;               // a path, or a name looked up in PATH
  std::optional<std::string> cwd;    // none: the caller's own working directory
  std::vector<std::string> env;      // "NAME=value", exactly what the program gets
  std::uint16_t rows = 30;
  std::uint16_t cols = 100;
};

// The started program. Its process id stays ours until `wait` reaps it, so
// its process group id cannot be handed to anyone else before then; every
// group signal is sent under the same lock as the reaping for that reason.
class Child {
 public:
  Child(pid_t pid, Fd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const noexcept { return pid_; }
  int pidfd() const noexcept { return pidfd_.get(); }

  // Sends `sig` to the program alone, through its pidfd.
  tl::expected<void, std::string> signal(int sig);
  // Sends `sig` to the program's process group and, given the terminal's
  // master, to the terminal's foreground group; nothing once reaped.
  void signal_groups(int sig, int master = -1);
  // Blocks until the program has ended, then reaps it. `wake` (optional) is
  // polled as well; the call returns false when it becomes readable first.
  bool wait(int wake = -1, int timeout_ms = -1);
  bool reaped();

 private:
  std::mutex lock_;
  bool reaped_ = false;
  pid_t pid_;
  Fd pidfd_;
};

struct Spawned {
  Fd master;  // close-on-exec, non-blocking
  std::unique_ptr<Child> child;
};

// The environment of this process with `TERM` replaced by `term`.
std::vector<std::string> environment_with_term(const std::string& term);

// Fails with a display text; a program that cannot be started (missing,
// not executable, working directory not enterable) fails here, not later.
tl::expected<Spawned, std::string> spawn(const SpawnRequest& request);

// The display text of an errno value.
std::string error_text(int err);

}  // namespace workspace::terminal
