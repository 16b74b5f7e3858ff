#include "workspace/terminal/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/pidfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <system_error>

#include "platform/os/os.hpp"
#include "platform/runtime/fork_exec.hpp"

extern char** environ;

namespace workspace::terminal {

std::string error_text(int err) { return platform::os::error_text(err); }

std::vector<std::string> environment_with_term(const std::string& term) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, "TERM=", 5) == 0) continue;
    out.emplace_back(*entry);
  }
  out.push_back("TERM=" + term);
  return out;
}

tl::expected<Spawned, std::string> spawn(const SpawnRequest& request) {
  auto fail = [](std::string_view what, int err) {
    return tl::unexpected(fmt::format("{}: {}", what, error_text(err)));
  };

  Fd master{::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)};
  if (!master) return fail("could not open a pseudo-terminal", errno);
  if (::grantpt(master.get()) < 0 || ::unlockpt(master.get()) < 0) return fail("could not open a pseudo-terminal", errno);
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) return fail("could not open a pseudo-terminal", errno);
  Fd slave{::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)};
  if (!slave) return fail("could not open a pseudo-terminal", errno);
  winsize size{};
  size.ws_row = request.rows;
  size.ws_col = request.cols;
  if (::ioctl(master.get(), TIOCSWINSZ, &size) < 0) return fail("could not size the pseudo-terminal", errno);

  // The shell gets the terminal as its standard streams and its controlling
  // terminal, in a session of its own.
  platform::runtime::ExecPlan plan;
  plan.candidates = platform::runtime::path_candidates(request.program);
  plan.argv = {request.program};
  plan.env = request.env;
  plan.cwd = request.cwd;
  plan.stdio = {slave.get(), slave.get(), slave.get()};
  plan.new_session = true;
  plan.controlling_terminal = true;
  auto started = platform::runtime::fork_exec(plan);
  slave.reset();
  if (!started) {
    using Step = platform::runtime::ExecFailure::Step;
    const auto [step, err] = started.error();
    if (step == Step::cwd) return fail(fmt::format("could not enter {}", request.cwd.value_or("")), err);
    if (step == Step::watch) return fail(fmt::format("could not watch {}", request.program), err);
    return fail(fmt::format("could not start {}", request.program), err);
  }
  const int flags = ::fcntl(master.get(), F_GETFL);
  ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK);
  return Spawned{std::move(master), std::make_unique<Child>(started->pid, std::move(started->pidfd))};
}

tl::expected<void, std::string> Child::signal(int sig) {
  if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), sig, nullptr, 0) < 0) return tl::unexpected(error_text(errno));
  return {};
}

void Child::signal_groups(int sig, int master) {
  std::lock_guard lock{lock_};
  if (reaped_) return;
  // The program called setsid, so its group id is its pid, and a session
  // leader cannot leave its group; the pidfd signal reaches it even so.
  ::syscall(SYS_pidfd_send_signal, pidfd_.get(), sig, nullptr, 0);
  ::kill(-pid_, sig);
  if (master >= 0) {
    const pid_t foreground = ::tcgetpgrp(master);
    if (foreground > 0 && foreground != pid_) ::kill(-foreground, sig);
  }
}

bool Child::wait(int wake, int timeout_ms) {
  pollfd fds[2] = {{pidfd_.get(), POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, wake >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return false;
    if (ready < 0) {
      // Cannot poll: wait without reaping, so the lock is not held while blocked.
      siginfo_t info;
      while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOWAIT) < 0 &&
             errno == EINTR) {
      }
      break;
    }
    if (wake >= 0 && (fds[1].revents & POLLIN) && !(fds[0].revents & POLLIN)) return false;
    break;
  }
  std::lock_guard lock{lock_};
  if (!reaped_) {
    siginfo_t info;
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED) < 0 &&
           errno == EINTR) {
    }
    reaped_ = true;
  }
  return true;
}

bool Child::reaped() {
  std::lock_guard lock{lock_};
  return reaped_;
}

}  // namespace workspace::terminal
