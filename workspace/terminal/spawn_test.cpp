#include "workspace/terminal/spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "workspace/terminal/test_support.hpp"

namespace workspace::terminal {
namespace {

using testing::TempDir;

// Reads the master until `needle` shows up or the program has closed the
// terminal; the guard only stops a hang.
std::string read_until(int master, std::string_view needle) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + testing::guard;
  while (out.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, 1000) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(Spawn, FailuresAreTextsAndLeaveNothingRunning) {
  TempDir dir;
  const auto plain = dir.write("plain", "#!/bin/sh\n");
  const auto program = dir.write("program", "#!/bin/sh\n", true);
  struct Case { std::string program; std::optional<std::string> cwd; std::string error; } cases[] = {
      {"/nonexistent/shell", {}, "could not start /nonexistent/shell: No such file or directory"},
      {plain, {}, "could not start " + plain + ": Permission denied"},
      {dir.str(), {}, "could not start " + dir.str() + ": Permission denied"},
      {"no-such-program-anywhere", {}, "could not start no-such-program-anywhere: No such file or directory"},
      {"", {}, "could not start : No such file or directory"},
      {program, dir.str() + "/missing", "could not enter " + dir.str() + "/missing: No such file or directory"},
      {program, plain, "could not enter " + plain + ": Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto spawned = spawn({c.program, c.cwd, {}, 30, 100});
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error(), c.error);
  }
}

// An empty PATH entry names no folder: a program that lies only in the
// folder the shell starts in is not found through it.
TEST(Spawn, EmptyPathEntriesAreNotTheCurrentFolder) {
  TempDir dir;
  dir.write("only-here", "#!/bin/sh\nexit 0\n", true);
  const char* old_path = ::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  for (const char* path : {":/usr/bin", "/usr/bin:", "/usr/bin::/bin", ""}) {
    SCOPED_TRACE(path);
    ::setenv("PATH", path, 1);
    auto spawned = spawn({"only-here", dir.str(), {}, 30, 100});
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error(), "could not start only-here: No such file or directory");
  }
  ::setenv("PATH", saved.c_str(), 1);
}

// The program starts with exactly the environment it was given, on a
// terminal of the asked size that is its controlling terminal, with default
// signal dispositions, an empty signal mask and no descriptor of ours.
TEST(Spawn, TheProgramGetsTheTerminalAndNothingElse) {
  TempDir dir;
  dir.write("bin/probe",
            "#!/bin/sh\n"
            "echo \"foo=$FOO term=$TERM\"\n"
            "echo \"size=$(stty size)\"\n"
            "echo \"where=$(pwd)\"\n"
            "[ -e /proc/$$/fd/250 ]; echo \"fd250=$?\"\n"
            "grep -E '^Sig(Blk|Ign)' /proc/self/status\n"
            "exec 2>/dev/null; : < /dev/tty && echo tty=yes\n"
            "echo END\n",
            true);
  // A descriptor the application forgot to mark close-on-exec.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::dup2(fds[0], 250), 250);
  // The application ignores SIGPIPE, and a thread may block signals.
  auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

  // A bare name is looked up on the application's own PATH.
  testing::Environment env;
  env.set("PATH", dir.str() + "/bin:/usr/bin:/bin");
  auto spawned = spawn({"probe", dir.str(), {"FOO=bar baz", "TERM=xterm-256color", "PATH=/usr/bin:/bin"}, 24, 90});

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::signal(SIGPIPE, old_pipe);
  ::close(250);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(spawned) << spawned.error();

  const auto out = read_until(spawned->master.get(), "END");
  for (const std::string& line : std::vector<std::string>{"foo=bar baz term=xterm-256color", "size=24 90", "where=" + dir.str(), "fd250=1",
                           "SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000", "tty=yes"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(out.find(line + "\r\n"), std::string::npos) << out;
  }
  EXPECT_TRUE(spawned->child->wait());
  EXPECT_TRUE(spawned->child->reaped());
  // Once reaped, its group is never signalled again.
  spawned->child->signal_groups(SIGKILL, spawned->master.get());
}

}  // namespace
}  // namespace workspace::terminal
