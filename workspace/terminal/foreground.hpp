// The job a terminal shows in the foreground when its shell is hung up. A
// shell that dies of the hang-up leaves such a job behind if it ignores the
// signal (nohup, a trap), and once the shell is gone the terminal no longer
// says which group it was; so the group is noted before the hang-up and
// watched through its leader's pidfd. Its group is signalled only while that
// leader has not ended: until then no other process can hold the group id.
#pragma once

#include <sys/types.h>

#include <optional>

#include "platform/os/fd.hpp"

namespace workspace::terminal {

using platform::os::Fd;

class ForegroundJob {
 public:
  // The foreground group of the terminal behind `master`, unless it is the
  // shell's own group or its leader cannot be watched (already gone).
  static std::optional<ForegroundJob> of(int master, pid_t shell);

  int pidfd() const noexcept { return pidfd_.get(); }
  bool alive() const;
  // Signals the whole group while its leader is alive; nothing after.
  void signal(int sig) const;

 private:
  ForegroundJob(pid_t group, Fd pidfd) : group_(group), pidfd_(std::move(pidfd)) {}
  pid_t group_;
  Fd pidfd_;
};

}  // namespace workspace::terminal
