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

#include "platform/os/os.hpp"
#include "platform/runtime/fork_exec.hpp"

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

using platform::os::Fd;

// Debian 12's <sys/pidfd.h> lacks C linkage for C++; the raw system calls are
// simpler than working around it.
int pidfd_send_signal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

// Keeps our descriptors off 0-2, so the child's dup2 onto its standard streams
// never overwrites a source it still needs (possible when the parent runs with
// a closed standard stream).
tl::expected<Fd, std::string> above_stdio(int fd) {
  if (fd > 2) return Fd(fd);
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int err = errno;
  ::close(fd);
  if (moved < 0) return tl::unexpected(platform::os::error_text(err));
  return Fd(moved);
}

struct Pipe {
  Fd read, write;
};

tl::expected<Pipe, std::string> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return tl::unexpected(platform::os::error_text(errno));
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
  if (o.program.empty()) return tl::unexpected(platform::os::error_text(ENOENT));
  if (has_nul(path) || (o.cwd && has_nul(*o.cwd))) return tl::unexpected(platform::os::error_text(EINVAL));
  for (const auto& a : o.args)
    if (has_nul(a)) return tl::unexpected(platform::os::error_text(EINVAL));
  for (const auto& [name, value] : o.env)
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || (value && has_nul(*value)))
      return tl::unexpected(platform::os::error_text(EINVAL));

  ExecPlan plan;
  plan.candidates = {path};
  plan.argv.reserve(o.args.size() + 1);
  plan.argv.push_back(path);
  for (auto& a : o.args) plan.argv.push_back(a);
  plan.env = build_env(o);
  plan.cwd = o.cwd;
  plan.new_session = o.new_session;
  plan.new_group = o.new_process_group;
  for (const auto& h : o.hand_over) plan.hand_over.emplace_back(h.fd, h.as);

  // Parent ends (kept) and child ends (closed once the child has them) per stream.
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
      if (fd < 0) return tl::unexpected(platform::os::error_text(errno));
      auto moved = above_stdio(fd);
      if (!moved) return tl::unexpected(moved.error());
      child_end[i] = std::move(*moved);
    }
    plan.stdio[i] = child_end[i].get();
  }

  auto started = fork_exec(plan);
  for (auto& fd : child_end) fd.reset();
  if (!started) return tl::unexpected(platform::os::error_text(started.error().error));
  const int pid = started->pid;
  const int pidfd = started->pidfd.release();

  auto state = std::make_unique<State>(executor, pidfd);
  state->pid = pid;
  state->own_group = o.new_process_group || o.new_session;
  state->kill_on_drop = o.kill_on_drop;
  state->shared = std::make_shared<Killer::Fd>();
  state->shared->fd = ::fcntl(pidfd, F_DUPFD_CLOEXEC, 3);
  if (parent_end[0]) state->in.emplace(executor, parent_end[0].release());
  if (parent_end[1]) state->out.emplace(executor, parent_end[1].release());
  if (parent_end[2]) state->err.emplace(executor, parent_end[2].release());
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
  if (state_->status) return tl::unexpected(platform::os::error_text(ESRCH));
  if (pidfd_send_signal(state_->pidfd.native_handle(), sig) != 0) return tl::unexpected(platform::os::error_text(errno));
  return {};
}

tl::expected<void, std::string> ChildProcess::signal_group(int sig) { return killer().signal_group(sig); }

ChildProcess::Killer ChildProcess::killer() const { return Killer(state_->shared, state_->pid, state_->own_group); }

tl::expected<void, std::string> ChildProcess::Killer::signal(int sig) const {
  if (!fd_ || fd_->fd < 0) return tl::unexpected(platform::os::error_text(EBADF));
  if (pidfd_send_signal(fd_->fd, sig) != 0) return tl::unexpected(platform::os::error_text(errno));
  return {};
}

tl::expected<void, std::string> ChildProcess::Killer::signal_group(int sig) const {
  if (!own_group_) return tl::unexpected(std::string{"the child has no process group of its own"});
  if (!fd_ || fd_->reaped) return tl::unexpected(platform::os::error_text(ESRCH));
  if (::killpg(pid_, sig) != 0) return tl::unexpected(platform::os::error_text(errno));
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
  if (ec) co_return tl::unexpected(ec.category() == asio::system_category() ? platform::os::error_text(ec.value()) : ec.message());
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
