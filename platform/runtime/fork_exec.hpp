// The process's one fork-and-exec, under both child processes with pipes
// (child_process.hpp) and shells on a pseudo-terminal. The caller builds
// everything the child needs before the call; between fork and exec the child
// makes async-signal-safe calls only: it puts every signal back to its
// default, starts its own session or group, takes its standard streams (and
// its controlling terminal), closes every other inherited descriptor, enters
// its folder and tries each candidate path in turn. Signals stay blocked in
// the parent across the fork, so no handler of ours ever runs in the child.
// An exec failure comes back through a close-on-exec pipe: reading nothing
// from it means the exec succeeded. Blocks the calling thread until then.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "platform/os/fd.hpp"

namespace platform::runtime {

struct ExecPlan {
  std::vector<std::string> candidates;     // the paths execve tries, in order; at least one
  std::vector<std::string> argv;           // argv[0] included
  std::vector<std::string> env;            // "NAME=value", exactly what the program gets
  std::optional<std::string> cwd;          // none: the caller's own folder
  std::array<int, 3> stdio{-1, -1, -1};    // what becomes 0, 1 and 2; -1 inherits ours
  bool new_session = false;                // setsid()
  bool new_group = false;                  // setpgid(0, 0), when there is no new session
  bool controlling_terminal = false;       // with a new session: the new standard input becomes its terminal
  // Descriptors the program gets at given numbers, 3 and up: {ours, its}.
  std::vector<std::pair<int, int>> hand_over;
};

struct ExecFailure {
  enum class Step { setup, cwd, exec, watch };
  Step step;
  int error;  // errno
};

struct Started {
  pid_t pid;
  platform::os::Fd pidfd;  // close-on-exec; the child is ours to reap through it
};

// A failed start leaves nothing behind: the child, if one was forked, is reaped.
tl::expected<Started, ExecFailure> fork_exec(const ExecPlan& plan);

// The paths to try for `program`, the way a shell looks it up: the name
// itself when it has a slash, else each PATH entry (the default path when
// PATH is unset) joined with it. Empty entries are skipped: they would mean
// the current folder, which is never searched.
std::vector<std::string> path_candidates(const std::string& program);

}  // namespace platform::runtime
