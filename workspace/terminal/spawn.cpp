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

#include "platform/runtime/child_process.hpp"

extern char** environ;

namespace workspace::terminal {
namespace {

// What the child reports before it gives up: which step failed, and errno.
struct ChildFailure {
  int step;
  int err;
};
constexpr int step_chdir = 1;
constexpr int step_exec = 2;
constexpr int step_setup = 3;

// The candidates execvp would try, computed up front because PATH lookup
// allocates and the child must not.
std::vector<std::string> exec_candidates(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return {program};
  const char* path = ::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out.push_back((dir.empty() ? std::string{"."} : dir) + "/" + program);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Moves a descriptor to 3 or above so the child's dup2 onto 0..2 cannot hit it.
Fd above_stdio(Fd fd) {
  if (fd.get() > 2) return fd;
  return Fd{::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3)};
}

void close_from(unsigned first, unsigned last) {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
  for (unsigned fd = first; fd <= last && fd < 65536; ++fd) ::close(static_cast<int>(fd));
}

[[noreturn]] void child_fail(int report, int step, int err) {
  const ChildFailure failure{step, err};
  ssize_t ignored = ::write(report, &failure, sizeof failure);
  (void)ignored;
  ::_exit(127);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void child_main(int slave, int report, const char* cwd, char* const* argv, char* const* envp,
                             const std::vector<const char*>& candidates) {
  platform::runtime::reset_signals_for_exec();

  if (::setsid() < 0) child_fail(report, step_setup, errno);
  if (::ioctl(slave, TIOCSCTTY, 0) < 0) child_fail(report, step_setup, errno);
  for (int fd = 0; fd < 3; ++fd) {
    if (::dup2(slave, fd) < 0) child_fail(report, step_setup, errno);
  }
  // Nothing of ours reaches the shell: not the bridge listener, not the
  // harness pipes, not other terminals. Only the report pipe stays, and it
  // closes itself on exec.
  close_from(3, static_cast<unsigned>(report) - 1);
  close_from(static_cast<unsigned>(report) + 1, ~0U);

  if (cwd && ::chdir(cwd) < 0) child_fail(report, step_chdir, errno);
  int err = ENOENT;
  bool denied = false;
  for (const char* candidate : candidates) {
    ::execve(candidate, argv, envp);
    err = errno;
    if (err == EACCES) denied = true;
    if (err != ENOENT && err != ENOTDIR && err != EACCES) break;
  }
  if (denied && (err == ENOENT || err == ENOTDIR)) err = EACCES;
  child_fail(report, step_exec, err);
}

}  // namespace

std::string error_text(int err) { return std::system_category().message(err); }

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

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) < 0) return fail(fmt::format("could not start {}", request.program), errno);
  Fd report_read{pipe_fds[0]};
  Fd report_write = above_stdio(Fd{pipe_fds[1]});
  if (!report_write) return fail(fmt::format("could not start {}", request.program), errno);

  // Everything the child touches, built while allocating is still allowed.
  std::vector<std::string> candidates_text = exec_candidates(request.program);
  std::vector<const char*> candidates;
  for (const auto& c : candidates_text) candidates.push_back(c.c_str());
  std::vector<char*> argv{const_cast<char*>(request.program.c_str()), nullptr};
  std::vector<char*> envp;
  envp.reserve(request.env.size() + 1);
  for (const auto& entry : request.env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const char* cwd = request.cwd ? request.cwd->c_str() : nullptr;

  const pid_t pid = ::fork();
  if (pid < 0) return fail(fmt::format("could not start {}", request.program), errno);
  if (pid == 0) child_main(slave.get(), report_write.get(), cwd, argv.data(), envp.data(), candidates);

  slave.reset();
  report_write.reset();
  ChildFailure failure{};
  ssize_t got;
  do {
    got = ::read(report_read.get(), &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (failure.step == step_chdir) return fail(fmt::format("could not enter {}", request.cwd.value_or("")), failure.err);
    return fail(fmt::format("could not start {}", request.program), failure.err);
  }

  Fd pidfd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
  if (!pidfd) {
    const int err = errno;
    ::kill(pid, SIGKILL);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(fmt::format("could not watch {}", request.program), err);
  }
  ::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
  const int flags = ::fcntl(master.get(), F_GETFL);
  ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK);
  return Spawned{std::move(master), std::make_unique<Child>(pid, std::move(pidfd))};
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
