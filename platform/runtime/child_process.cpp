#include "platform/runtime/child_process.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace platform::runtime {

struct ChildProcess::Killer::Fd {
  int fd = -1;  // a dup of the pidfd, close-on-exec
  std::atomic<bool> reaped{false};
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct ChildProcess::State {
  asio::any_io_executor executor;
  int pid = -1;
  asio::posix::stream_descriptor pidfd;  // owns the pidfd; waited on for readability
  std::shared_ptr<Killer::Fd> shared;
  std::optional<asio::posix::stream_descriptor> in, out, err;
  std::optional<ExitStatus> status;  // set once reaped
  bool own_group = false;
  bool kill_on_drop = false;

  State(asio::any_io_executor ex, int fd) : executor(ex), pidfd(ex, fd) {}
};

namespace {

// Debian 12's <sys/pidfd.h> lacks C linkage for C++; the raw system calls are
// simpler than working around it.
int pidfd_open(pid_t pid, unsigned flags) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags)); }
int pidfd_send_signal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

std::string os_error(int err) { return ::strerror(err); }

// An owned descriptor for the set-up phase of spawn.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() { return std::exchange(fd, -1); }
};

// Keeps our descriptors off 0-2, so the child's dup2 onto its standard streams
// never overwrites a source it still needs (possible when the parent runs with
// a closed standard stream).
tl::expected<Fd, std::string> above_stdio(int fd) {
  if (fd > 2) return Fd(fd);
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int err = errno;
  ::close(fd);
  if (moved < 0) return tl::unexpected(os_error(err));
  return Fd(moved);
}

struct Pipe {
  Fd read, write;
};

tl::expected<Pipe, std::string> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return tl::unexpected(os_error(errno));
  auto r = above_stdio(fds[0]);
  auto w = above_stdio(fds[1]);
  if (!r) return tl::unexpected(r.error());
  if (!w) return tl::unexpected(w.error());
  return Pipe{std::move(*r), std::move(*w)};
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

std::vector<std::string> build_env(const SpawnOptions& o) {
  std::vector<std::string> env;
  if (!o.clear_env)
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : o.env) {
    std::erase_if(env, [&name = name](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    });
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Everything below runs in the forked child: async-signal-safe calls only,
// no allocation, no locks.
[[noreturn]] void child_fail(int report, int err) {
  ssize_t ignored = ::write(report, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

void close_from(int first, int last) {
  if (first > last) return;
  if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
  // Kernels before 5.9 have no close_range.
  rlimit lim{};
  int top = last;
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && static_cast<long>(lim.rlim_cur) - 1 < top)
    top = static_cast<int>(lim.rlim_cur) - 1;
  if (top > 65535) top = 65535;
  for (int fd = first; fd <= top; ++fd) ::close(fd);
}

// Closes every descriptor from 3 up except those in `keep` (ascending).
void close_all_but(const int* keep, std::size_t count) {
  int from = 3;
  for (std::size_t i = 0; i < count; ++i) {
    close_from(from, keep[i] - 1);
    from = keep[i] + 1;
  }
  close_from(from, ~0U >> 1);
}

struct ChildPlan {
  const char* path;
  char** argv;
  char** envp;
  const char* cwd;  // null: inherit
  int stdio[3];     // -1: inherit
  int report;       // write end of the exec-report pipe
  bool new_session, new_group;
  const HandOver* hand_over;  // sources all above every target
  std::size_t hand_over_count;
  const int* keep;  // the targets and `report`, ascending
  std::size_t keep_count;
};

[[noreturn]] void run_child(const ChildPlan& plan) {
  // Dispositions first (a handler installed by the parent must not run here),
  // then the mask the parent blocked around fork.
  reset_signals_for_exec();

  if (plan.new_session) {
    if (::setsid() < 0) child_fail(plan.report, errno);
  } else if (plan.new_group) {
    if (::setpgid(0, 0) < 0) child_fail(plan.report, errno);
  }
  for (int target = 0; target < 3; ++target) {
    if (plan.stdio[target] < 0) continue;
    if (::dup2(plan.stdio[target], target) < 0) child_fail(plan.report, errno);
  }
  // dup2 leaves the new descriptor open across exec.
  for (std::size_t i = 0; i < plan.hand_over_count; ++i) {
    if (::dup2(plan.hand_over[i].fd, plan.hand_over[i].as) < 0) child_fail(plan.report, errno);
  }
  close_all_but(plan.keep, plan.keep_count);
  if (plan.cwd && ::chdir(plan.cwd) != 0) child_fail(plan.report, errno);
  ::execve(plan.path, plan.argv, plan.envp);
  child_fail(plan.report, errno);
}

ExitStatus status_from(const siginfo_t& info) {
  ExitStatus s;
  if (info.si_code == CLD_EXITED)
    s.code = info.si_status;
  else
    s.signal = info.si_status;
  return s;
}

// Reaps a child whose handle went away, so it does not stay a zombie.
void reap_in_background(int pid, int pidfd) {
  std::thread([pid, pidfd] {
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) != 0 && errno == EINTR) {
    }
    (void)pid;
    ::close(pidfd);
  }).detach();
}

}  // namespace

std::string ExitStatus::to_string() const {
  if (code) return "exit status: " + std::to_string(*code);
  if (signal) return "signal: " + std::to_string(*signal);
  return "exit status: unknown";
}

tl::expected<ChildProcess, std::string> ChildProcess::spawn(asio::any_io_executor executor, SpawnOptions o) {
  std::string path = o.program.find('/') == std::string::npos ? "./" + o.program : o.program;
  if (o.program.empty()) return tl::unexpected(os_error(ENOENT));
  if (has_nul(path) || (o.cwd && has_nul(*o.cwd))) return tl::unexpected(os_error(EINVAL));
  for (const auto& a : o.args)
    if (has_nul(a)) return tl::unexpected(os_error(EINVAL));
  for (const auto& [name, value] : o.env)
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || (value && has_nul(*value)))
      return tl::unexpected(os_error(EINVAL));

  std::vector<std::string> argv_strings;
  argv_strings.reserve(o.args.size() + 1);
  argv_strings.push_back(path);
  for (auto& a : o.args) argv_strings.push_back(a);
  auto env_strings = build_env(o);
  auto argv = pointers(argv_strings);
  auto envp = pointers(env_strings);

  // Parent ends (kept) and child ends (closed after fork) per stream.
  Fd parent_end[3], child_end[3];
  Stdio kinds[3] = {o.in, o.out, o.err};
  for (int i = 0; i < 3; ++i) {
    if (kinds[i] == Stdio::pipe) {
      auto p = make_pipe();
      if (!p) return tl::unexpected(p.error());
      if (i == 0) {
        child_end[i] = std::move(p->read);
        parent_end[i] = std::move(p->write);
      } else {
        child_end[i] = std::move(p->write);
        parent_end[i] = std::move(p->read);
      }
    } else if (kinds[i] == Stdio::null) {
      int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (fd < 0) return tl::unexpected(os_error(errno));
      auto moved = above_stdio(fd);
      if (!moved) return tl::unexpected(moved.error());
      child_end[i] = std::move(*moved);
    }
  }
  auto report = make_pipe();
  if (!report) return tl::unexpected(report.error());

  // Every source and the report pipe go above the highest target first, so
  // no dup2 onto a target can close something still needed.
  int top = 2;
  for (const auto& h : o.hand_over) {
    if (h.as < 3 || h.fd < 0) return tl::unexpected(os_error(EBADF));
    top = std::max(top, h.as);
  }
  std::vector<Fd> sources;
  std::vector<HandOver> moved;
  std::vector<int> keep;
  for (const auto& h : o.hand_over) {
    int above = ::fcntl(h.fd, F_DUPFD_CLOEXEC, top + 1);
    if (above < 0) return tl::unexpected(os_error(errno));
    sources.emplace_back(above);
    moved.push_back({above, h.as});
    if (std::find(keep.begin(), keep.end(), h.as) != keep.end()) return tl::unexpected(os_error(EINVAL));
    keep.push_back(h.as);
  }
  if (report->write.fd <= top) {
    int above = ::fcntl(report->write.fd, F_DUPFD_CLOEXEC, top + 1);
    if (above < 0) return tl::unexpected(os_error(errno));
    report->write = Fd(above);
  }
  keep.push_back(report->write.fd);
  std::sort(keep.begin(), keep.end());

  ChildPlan plan{path.c_str(), argv.data(), envp.data(), o.cwd ? o.cwd->c_str() : nullptr,
                 {child_end[0].fd, child_end[1].fd, child_end[2].fd}, report->write.fd,
                 o.new_session, o.new_process_group, moved.data(), moved.size(), keep.data(), keep.size()};

  // Signals stay blocked across fork so that no handler of ours runs in the
  // child before it has reset the dispositions.
  sigset_t all, previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t pid = ::fork();
  if (pid == 0) run_child(plan);
  int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return tl::unexpected(os_error(fork_errno));

  int pidfd = pidfd_open(pid, 0);
  int pidfd_errno = errno;
  for (auto& fd : child_end) fd.reset();
  sources.clear();
  report->write.reset();

  int child_errno = 0;
  ssize_t got;
  while ((got = ::read(report->read.fd, &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  if (got > 0 || pidfd < 0) {
    // Exec failed (or we cannot hold the child safely): it has exited or is
    // about to; reap it here so nothing is left behind.
    if (got <= 0) ::kill(pid, SIGKILL);
    int ignored;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) ::close(pidfd);
    return tl::unexpected(os_error(got > 0 ? child_errno : pidfd_errno));
  }

  auto state = std::make_unique<State>(executor, pidfd);
  state->pid = pid;
  state->own_group = o.new_process_group || o.new_session;
  state->kill_on_drop = o.kill_on_drop;
  state->shared = std::make_shared<Killer::Fd>();
  state->shared->fd = ::fcntl(pidfd, F_DUPFD_CLOEXEC, 3);
  if (parent_end[0].fd >= 0) state->in.emplace(executor, parent_end[0].release());
  if (parent_end[1].fd >= 0) state->out.emplace(executor, parent_end[1].release());
  if (parent_end[2].fd >= 0) state->err.emplace(executor, parent_end[2].release());
  return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    ChildProcess dying(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (!state_ || state_->status) return;
  if (state_->kill_on_drop) {
    if (state_->own_group) ::killpg(state_->pid, SIGKILL);
    pidfd_send_signal(state_->pidfd.native_handle(), SIGKILL);
  }
  if (try_wait()) return;
  state_->shared->reaped = true;  // from now on the background thread owns the reaping
  reap_in_background(state_->pid, state_->pidfd.release());
}

int ChildProcess::pid() const { return state_->pid; }

std::optional<asio::posix::stream_descriptor> ChildProcess::take_stdin() { return std::exchange(state_->in, std::nullopt); }
std::optional<asio::posix::stream_descriptor> ChildProcess::take_stdout() { return std::exchange(state_->out, std::nullopt); }
std::optional<asio::posix::stream_descriptor> ChildProcess::take_stderr() { return std::exchange(state_->err, std::nullopt); }

std::optional<ExitStatus> ChildProcess::try_wait() {
  if (state_->status) return state_->status;
  siginfo_t info{};
  // P_PIDFD reaps exactly this child, never another one of the process.
  if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(state_->pidfd.native_handle()), &info,
               WEXITED | WNOHANG) != 0)
    return std::nullopt;
  if (info.si_pid == 0) return std::nullopt;
  state_->status = status_from(info);
  state_->shared->reaped = true;
  return state_->status;
}

asio::awaitable<ExitStatus> ChildProcess::wait() {
  while (true) {
    if (auto s = try_wait()) co_return *s;
    co_await state_->pidfd.async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
  }
}

tl::expected<void, std::string> ChildProcess::signal(int sig) {
  if (state_->status) return tl::unexpected(os_error(ESRCH));
  if (pidfd_send_signal(state_->pidfd.native_handle(), sig) != 0) return tl::unexpected(os_error(errno));
  return {};
}

tl::expected<void, std::string> ChildProcess::signal_group(int sig) { return killer().signal_group(sig); }

ChildProcess::Killer ChildProcess::killer() const { return Killer(state_->shared, state_->pid, state_->own_group); }

tl::expected<void, std::string> ChildProcess::Killer::signal(int sig) const {
  if (!fd_ || fd_->fd < 0) return tl::unexpected(os_error(EBADF));
  if (pidfd_send_signal(fd_->fd, sig) != 0) return tl::unexpected(os_error(errno));
  return {};
}

tl::expected<void, std::string> ChildProcess::Killer::signal_group(int sig) const {
  if (!own_group_) return tl::unexpected(std::string{"the child has no process group of its own"});
  if (!fd_ || fd_->reaped) return tl::unexpected(os_error(ESRCH));
  if (::killpg(pid_, sig) != 0) return tl::unexpected(os_error(errno));
  return {};
}

std::optional<std::string> find_on_path(std::string_view name, std::optional<std::string_view> path) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") return std::nullopt;
  std::string_view dirs;
  if (path) {
    dirs = *path;
  } else if (const char* env = std::getenv("PATH")) {
    dirs = env;
  } else {
    return std::nullopt;
  }
  while (true) {
    auto colon = dirs.find(':');
    auto dir = dirs.substr(0, colon);
    // An empty entry would mean the current folder: never trusted here.
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(candidate, ec);
        return (ec ? candidate : absolute).lexically_normal().string();
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

asio::awaitable<tl::expected<void, std::string>> write_all(asio::posix::stream_descriptor& pipe, std::string_view bytes) {
  auto [ec, n] = co_await asio::async_write(pipe, asio::buffer(bytes.data(), bytes.size()),
                                            asio::experimental::as_tuple(asio::use_awaitable));
  (void)n;
  if (ec == asio::error::operation_aborted) throw std::system_error(ec);
  if (ec) co_return tl::unexpected(ec.category() == asio::system_category() ? os_error(ec.value()) : ec.message());
  co_return tl::expected<void, std::string>{};
}

void ignore_sigpipe() noexcept { ::signal(SIGPIPE, SIG_IGN); }

void reset_signals_for_exec() noexcept {
  // The kernel's own layout of the call's argument (x86-64 and arm64).
  struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  } dfl{SIG_DFL, 0, nullptr, 0};
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace platform::runtime
