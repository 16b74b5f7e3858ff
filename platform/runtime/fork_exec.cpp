#include "platform/runtime/fork_exec.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/runtime/child_process.hpp"

namespace platform::runtime {
namespace {

using platform::os::Fd;

// What the child writes to the report pipe before it gives up.
struct Report {
  ExecFailure::Step step;
  int error;
};

// Keeps a descriptor off 0-2, so the child's dup2 onto its standard streams
// never overwrites one it still needs.
Fd above_stdio(int fd) {
  if (fd < 0 || fd > 2) return Fd{fd};
  Fd low{fd};
  return Fd{::fcntl(fd, F_DUPFD_CLOEXEC, 3)};
}

std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

void reap(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Everything below runs in the forked child: async-signal-safe calls only,
// no allocation, no locks.
[[noreturn]] void child_fail(int report, ExecFailure::Step step, int error) {
  const Report failure{step, error};
  ssize_t ignored = ::write(report, &failure, sizeof failure);
  (void)ignored;
  ::_exit(127);
}

void close_from(unsigned first, unsigned last) {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
  // Kernels before 5.9 have no close_range.
  rlimit limit{};
  unsigned top = last;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur - 1 < top)
    top = static_cast<unsigned>(limit.rlim_cur - 1);
  if (top > 65535) top = 65535;
  for (unsigned fd = first; fd <= top; ++fd) ::close(static_cast<int>(fd));
}

struct ChildView {
  const ExecPlan& plan;
  char* const* argv;
  char* const* envp;
  const std::vector<const char*>& candidates;
  int report;
  const std::vector<std::pair<int, int>>& hand_over;  // sources above every target
  const std::vector<int>& keep;                         // the targets and the report pipe, ascending
};

[[noreturn]] void run_child(const ChildView& child) {
  const ExecPlan& plan = child.plan;
  const int report = child.report;
  // Dispositions first (a handler installed by the parent must not run here),
  // then the mask the parent blocked around the fork.
  reset_signals_for_exec();

  if (plan.new_session) {
    if (::setsid() < 0) child_fail(report, ExecFailure::Step::setup, errno);
    if (plan.controlling_terminal && ::ioctl(plan.stdio[0], TIOCSCTTY, 0) < 0)
      child_fail(report, ExecFailure::Step::setup, errno);
  } else if (plan.new_group) {
    if (::setpgid(0, 0) < 0) child_fail(report, ExecFailure::Step::setup, errno);
  }
  for (int target = 0; target < 3; ++target) {
    if (plan.stdio[target] < 0) continue;
    if (::dup2(plan.stdio[target], target) < 0) child_fail(report, ExecFailure::Step::setup, errno);
  }
  // dup2 leaves the new descriptor open across exec.
  for (const auto& [source, target] : child.hand_over) {
    if (::dup2(source, target) < 0) child_fail(report, ExecFailure::Step::setup, errno);
  }
  // Nothing else of ours reaches the program: not the bridge listener, not
  // the harness pipes, not other terminals. The report pipe stays, and it
  // closes itself on exec.
  unsigned from = 3;
  for (int fd : child.keep) {
    close_from(from, static_cast<unsigned>(fd) - 1);
    from = static_cast<unsigned>(fd) + 1;
  }
  close_from(from, ~0U >> 1);

  if (plan.cwd && ::chdir(plan.cwd->c_str()) < 0) child_fail(report, ExecFailure::Step::cwd, errno);
  int error = ENOENT;
  bool denied = false;
  for (const char* candidate : child.candidates) {
    ::execve(candidate, child.argv, child.envp);
    error = errno;
    if (error == EACCES) denied = true;
    if (error != ENOENT && error != ENOTDIR && error != EACCES) break;
  }
  // As a shell reports it: a program found but not executable beats one not found.
  if (denied && (error == ENOENT || error == ENOTDIR)) error = EACCES;
  child_fail(report, ExecFailure::Step::exec, error);
}

}  // namespace

std::vector<std::string> path_candidates(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = dirs.find(':', start);
    const auto dir = dirs.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!dir.empty()) out.push_back(std::string{dir} + "/" + program);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

tl::expected<Started, ExecFailure> fork_exec(const ExecPlan& plan) {
  auto fail = [](ExecFailure::Step step, int error) { return tl::unexpected(ExecFailure{step, error}); };

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) < 0) return fail(ExecFailure::Step::setup, errno);
  Fd report_read{pipe_fds[0]};
  Fd report_write = above_stdio(pipe_fds[1]);
  if (!report_write) return fail(ExecFailure::Step::setup, errno);

  // A standard stream's source must sit above 2: the child's dup2 onto 0-2
  // would overwrite a source it still needs, and a descriptor already in
  // place would keep its close-on-exec flag.
  std::array<Fd, 3> moved;
  ExecPlan lifted;
  const ExecPlan* use = &plan;
  if (std::any_of(plan.stdio.begin(), plan.stdio.end(), [](int fd) { return fd >= 0 && fd <= 2; })) {
    lifted = plan;
    for (int i = 0; i < 3; ++i) {
      if (plan.stdio[i] < 0 || plan.stdio[i] > 2) continue;
      moved[i] = Fd{::fcntl(plan.stdio[i], F_DUPFD_CLOEXEC, 3)};
      if (!moved[i]) return fail(ExecFailure::Step::setup, errno);
      lifted.stdio[i] = moved[i].get();
    }
    use = &lifted;
  }

  // Every handed-over source and the report pipe go above the highest target
  // first, so no dup2 onto a target can close something still needed.
  int top = 2;
  for (const auto& [source, target] : plan.hand_over) {
    if (target < 3 || source < 0) return fail(ExecFailure::Step::setup, EBADF);
    top = std::max(top, target);
  }
  std::vector<Fd> lifted_sources;
  std::vector<std::pair<int, int>> hand_over;
  std::vector<int> keep;
  for (const auto& [source, target] : plan.hand_over) {
    if (std::find(keep.begin(), keep.end(), target) != keep.end()) return fail(ExecFailure::Step::setup, EINVAL);
    Fd above{::fcntl(source, F_DUPFD_CLOEXEC, top + 1)};
    if (!above) return fail(ExecFailure::Step::setup, errno);
    hand_over.emplace_back(above.get(), target);
    lifted_sources.push_back(std::move(above));
    keep.push_back(target);
  }
  if (report_write.get() <= top) {
    Fd above{::fcntl(report_write.get(), F_DUPFD_CLOEXEC, top + 1)};
    if (!above) return fail(ExecFailure::Step::setup, errno);
    report_write = std::move(above);
  }
  keep.push_back(report_write.get());
  std::sort(keep.begin(), keep.end());

  // Everything the child touches, built while allocating is still allowed.
  auto argv = pointers(plan.argv);
  auto envp = pointers(plan.env);
  std::vector<const char*> candidates;
  candidates.reserve(plan.candidates.size());
  for (const auto& c : plan.candidates) candidates.push_back(c.c_str());
  const ChildView child{*use, argv.data(), envp.data(), candidates, report_write.get(), hand_over, keep};

  sigset_t all, previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) run_child(child);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return fail(ExecFailure::Step::setup, fork_error);

  Fd pidfd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
  const int pidfd_error = errno;
  report_write.reset();
  lifted_sources.clear();

  Report report{};
  ssize_t got;
  while ((got = ::read(report_read.get(), &report, sizeof report)) < 0 && errno == EINTR) {
  }
  if (got > 0) {
    reap(pid);
    return fail(report.step, report.error);
  }
  if (!pidfd) {
    // Without a pidfd the child cannot be held safely (its pid may be reused
    // once reaped elsewhere): end it here.
    ::kill(pid, SIGKILL);
    reap(pid);
    return fail(ExecFailure::Step::watch, pidfd_error);
  }
  ::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
  return Started{pid, std::move(pidfd)};
}

}  // namespace platform::runtime
