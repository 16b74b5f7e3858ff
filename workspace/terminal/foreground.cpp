#include "workspace/terminal/foreground.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace workspace::terminal {

std::optional<ForegroundJob> ForegroundJob::of(int master, pid_t shell) {
  const pid_t group = ::tcgetpgrp(master);
  if (group <= 0 || group == shell) return std::nullopt;
  // A group's id is its leader's pid; a pidfd of that pid is the leader itself.
  Fd pidfd{static_cast<int>(::syscall(SYS_pidfd_open, group, 0))};
  if (!pidfd) return std::nullopt;
  ::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
  ForegroundJob job{group, std::move(pidfd)};
  // The leader may have ended between the two calls; its id is no proof then.
  if (!job.alive()) return std::nullopt;
  return job;
}

bool ForegroundJob::alive() const {
  pollfd fd{pidfd_.get(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&fd, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready == 0;
}

void ForegroundJob::signal(int sig) const {
  ::syscall(SYS_pidfd_send_signal, pidfd_.get(), sig, nullptr, 0);
  if (alive()) ::kill(-group_, sig);
}

}  // namespace workspace::terminal
