// Child processes with piped standard streams, waited for through a pidfd.
// Arguments and environment are built before fork; the child calls only
// async-signal-safe functions, closes every inherited descriptor, resets its
// signal mask and dispositions, and reports an exec failure through a
// close-on-exec pipe. Signals go through the pidfd (or to the child's own
// process group), never to a bare pid that may have been reused.
//
// Error texts are the operating system's strerror text ("No such file or
// directory", "Permission denied"), without a number. A handle dropped before
// its child was reaped leaves the reaping to a small background thread, so no
// zombie stays behind; with `kill_on_drop` the child (or its whole group) gets
// SIGKILL first.
#pragma once

#include <asio.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <tl/expected.hpp>

namespace platform::runtime {

enum class Stdio { pipe, null, inherit };

// A descriptor of this process that the child gets at the number `as` (3 or
// more), left open across exec; the descriptor here is not touched.
struct HandOver {
  int fd = -1;
  int as = 3;
};

struct SpawnOptions {
  std::string program;                  // an exact path; no PATH search ("x" runs "./x")
  std::vector<std::string> args;        // without argv[0], which is `program`
  // Applied in order on top of the inherited environment (or an empty one when
  // `clear_env`): a value sets the variable, nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  bool clear_env = false;
  std::optional<std::string> cwd;
  Stdio in = Stdio::null, out = Stdio::null, err = Stdio::null;
  bool new_process_group = false;       // setpgid(0, 0)
  bool new_session = false;             // setsid()
  bool kill_on_drop = false;            // SIGKILL (to the group when it has its own) when the handle dies
  std::vector<HandOver> hand_over;      // every other descriptor is closed in the child
};

struct ExitStatus {
  std::optional<int> code;    // normal exit
  std::optional<int> signal;  // killed by a signal
  bool success() const { return code == 0; }
  std::string to_string() const;  // "exit status: N" or "signal: N"
};

class ChildProcess {
 public:
  // The error text is the operating system's (from the failed exec or fork),
  // also for a missing `cwd`.
  static tl::expected<ChildProcess, std::string> spawn(asio::any_io_executor executor, SpawnOptions options);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  int pid() const;
  // The pipes asked for; each may be taken (moved out) once.
  std::optional<asio::posix::stream_descriptor> take_stdin();
  std::optional<asio::posix::stream_descriptor> take_stdout();
  std::optional<asio::posix::stream_descriptor> take_stderr();

  // Asynchronous, through the pidfd; cancellable. One wait at a time; after the
  // child was reaped every call returns the same status at once.
  asio::awaitable<ExitStatus> wait();
  std::optional<ExitStatus> try_wait();
  tl::expected<void, std::string> signal(int sig);       // through the pidfd
  tl::expected<void, std::string> signal_group(int sig); // its process group (needs new_process_group or new_session)
  // A shared, copyable way to signal this child later from another place
  // (through a dup of the pidfd), valid after the handle moved on.
  class Killer;
  Killer killer() const;

  struct State;

 private:
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class ChildProcess::Killer {
 public:
  tl::expected<void, std::string> signal(int sig) const;
  // Only while the child has not been reaped by its handle's owner; the group
  // id is the child's pid, which is not reused while the group has members.
  tl::expected<void, std::string> signal_group(int sig) const;
  int pid() const { return pid_; }

 private:
  friend class ChildProcess;
  struct Fd;
  Killer(std::shared_ptr<Fd> fd, int pid, bool own_group) : fd_(std::move(fd)), pid_(pid), own_group_(own_group) {}
  std::shared_ptr<Fd> fd_;
  int pid_ = -1;
  bool own_group_ = false;
};

// The first executable `name` on PATH (or on `path` when given), as an absolute
// path. Names with a slash and empty PATH entries are never looked up.
std::optional<std::string> find_on_path(std::string_view name, std::optional<std::string_view> path = std::nullopt);

// Writes all of `bytes`; the error text is the operating system's.
asio::awaitable<tl::expected<void, std::string>> write_all(asio::posix::stream_descriptor& pipe, std::string_view bytes);

// The process ignores SIGPIPE, so writing to a child that has gone returns an
// error instead of ending the application. Called once by every process mode.
void ignore_sigpipe() noexcept;

// For a child between fork and exec (async-signal-safe): every signal's
// disposition back to the default and nothing blocked. The C library refuses
// to touch the two real-time signals it keeps for itself, so an ignored one
// inherited from whoever started us would reach the new program; the kernel
// call resets them too.
void reset_signals_for_exec() noexcept;

}  // namespace platform::runtime
