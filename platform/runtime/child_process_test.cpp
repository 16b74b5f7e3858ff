#include "platform/runtime/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/test_support.hpp"

extern char** environ;

namespace platform::runtime {
namespace {

using namespace std::chrono_literals;
using testing_support::run_under_deadline;
using testing_support::StderrPipe;
namespace fs = std::filesystem;

SpawnOptions sh(std::string script) {
  SpawnOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", std::move(script)};
  return o;
}

asio::awaitable<std::string> read_all(asio::posix::stream_descriptor& pipe) {
  std::string out;
  char chunk[4096];
  while (true) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable));
    out.append(chunk, n);
    if (ec) co_return out;
  }
}

asio::awaitable<std::string> read_line(asio::posix::stream_descriptor& pipe) {
  std::string line;
  char c = 0;
  while (c != '\n') {
    co_await asio::async_read(pipe, asio::buffer(&c, 1), asio::use_awaitable);
    line += c;
  }
  line.pop_back();
  co_return line;
}

template <class E>
std::string error_of(const E& result) {
  return result ? std::string{"no error"} : result.error();
}

struct Outcome {
  std::string status;  // "exit status: N", "signal: N" or "spawn failed: {error}"
  std::string out;
};

// Runs the child to its end with its standard output captured.
asio::awaitable<Outcome> run(SpawnOptions options) {
  options.out = Stdio::pipe;
  auto child = ChildProcess::spawn(co_await asio::this_coro::executor, std::move(options));
  if (!child) co_return Outcome{"spawn failed: " + child.error(), ""};
  auto out = child->take_stdout();
  std::string text = co_await read_all(*out);
  auto status = co_await child->wait();
  co_return Outcome{status.to_string(), text};
}

Outcome run_now(SpawnOptions options) {
  Outcome outcome;
  run_under_deadline([&]() -> asio::awaitable<void> { outcome = co_await run(std::move(options)); });
  return outcome;
}

int pidfd_of(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Waits (under a deadline) until the process behind `pidfd` has ended.
asio::awaitable<void> until_gone(int pidfd) {
  asio::posix::stream_descriptor fd(co_await asio::this_coro::executor, pidfd);
  co_await fd.async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
}

bool still_running(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "brivane-runtime-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path file(const std::string& name, fs::perms perms) const {
    auto p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\nexit 0\n";
    fs::permissions(p, perms);
    return p;
  }

 private:
  fs::path path_;
};

TEST(ChildProcess, ExitStatusesRenderAsTheyCame) {
  struct Case {
    std::string script;
    std::string status;
  } cases[] = {
      {"exit 0", "exit status: 0"},
      {"exit 3", "exit status: 3"},
      {"exit 255", "exit status: 255"},
      {"kill -TERM $$", "signal: 15"},
      {"kill -KILL $$", "signal: 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(run_now(sh(c.script)).status, c.status);
  }
}

TEST(ChildProcess, ExecFailuresComeBackAsTheSystemTextAndLeakNothing) {
  TempDir tmp;
  auto plain = tmp.file("plain", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(tmp.path() / "folder");
  auto with = [](std::string program, std::optional<std::string> cwd) {
    SpawnOptions o;
    o.program = std::move(program);
    o.cwd = std::move(cwd);
    o.args = {"-c", "exit 0"};
    return o;
  };
  const std::string nul_arg("a\0b", 3);
  SpawnOptions bad_arg = sh("exit 0");
  bad_arg.args.push_back(nul_arg);
  SpawnOptions bad_env = sh("exit 0");
  bad_env.env.emplace_back("A=B", "c");
  struct Case {
    std::string name;
    SpawnOptions options;
    std::string status;
  } cases[] = {
      {"missing program", with("/nonexistent/tool", std::nullopt), "spawn failed: No such file or directory"},
      {"not executable", with(plain.string(), std::nullopt), "spawn failed: Permission denied"},
      {"a folder", with((tmp.path() / "folder").string(), std::nullopt), "spawn failed: Permission denied"},
      // Never a PATH search, although /bin is on PATH: "sh" means ./sh.
      {"bare name", with("sh", tmp.path().string()), "spawn failed: No such file or directory"},
      {"bare name found in the folder", with("sh", "/bin"), "exit status: 0"},
      {"missing folder", with("/bin/sh", "/nonexistent/folder"), "spawn failed: No such file or directory"},
      {"empty program", with("", std::nullopt), "spawn failed: No such file or directory"},
      {"NUL in an argument", bad_arg, "spawn failed: Invalid argument"},
      {"= in a variable name", bad_env, "spawn failed: Invalid argument"},
  };
  const auto before = open_descriptors();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_now(c.options).status, c.status);
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST(ChildProcess, ArgumentsAndEnvironmentArriveVerbatim) {
  ::setenv("BRIVANE_TEST_INHERITED", "kept", 1);
  ::setenv("BRIVANE_TEST_DROPPED", "x", 1);
  const std::string show_env =
      "printf '%s|%s|%s' \"${BRIVANE_TEST_SET-unset}\" \"${BRIVANE_TEST_DROPPED-unset}\" "
      "\"${BRIVANE_TEST_INHERITED-unset}\"";
  struct Case {
    std::string name;
    SpawnOptions options;
    std::string out;
  } cases[] = {
      {"arguments are never shell words", sh("printf '%s|' \"$@\""), "a b|$HOME|*||"},
      {"set, unset, inherit", sh(show_env), "new value|unset|kept"},
      {"edits apply in order", sh(show_env), "second|unset|unset"},
      {"an empty environment", sh(show_env), "new value|unset|unset"},
  };
  for (auto a : {"sh", "a b", "$HOME", "*", ""}) cases[0].options.args.push_back(a);
  cases[1].options.env = {{"BRIVANE_TEST_SET", "new value"}, {"BRIVANE_TEST_DROPPED", std::nullopt}};
  cases[2].options.env = {{"BRIVANE_TEST_SET", "first"},          {"BRIVANE_TEST_SET", "second"},
                          {"BRIVANE_TEST_INHERITED", "changed"},  {"BRIVANE_TEST_INHERITED", std::nullopt},
                          {"BRIVANE_TEST_DROPPED", std::nullopt}, {"BRIVANE_TEST_DROPPED", std::nullopt}};
  cases[3].options.clear_env = true;
  cases[3].options.env = {{"BRIVANE_TEST_SET", "new value"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = run_now(c.options);
    EXPECT_EQ(got.status, "exit status: 0");
    EXPECT_EQ(got.out, c.out);
  }
  ::unsetenv("BRIVANE_TEST_INHERITED");
  ::unsetenv("BRIVANE_TEST_DROPPED");
}

TEST(ChildProcess, WorkingFolderAndStandardStreams) {
  TempDir tmp;
  auto in_folder = sh("pwd -P");
  in_folder.cwd = tmp.path().string();
  EXPECT_EQ(run_now(in_folder).out, fs::canonical(tmp.path()).string() + "\n");

  // /dev/null as input ends at once.
  EXPECT_EQ(run_now(sh("cat; echo end")).out, "end\n");

  run_under_deadline([]() -> asio::awaitable<void> {
    auto options = sh("cat; echo oops >&2");
    options.in = options.out = Stdio::pipe;
    options.err = Stdio::pipe;
    auto child = ChildProcess::spawn(co_await asio::this_coro::executor, std::move(options));
    CO_ASSERT_TRUE(child);
    auto in = child->take_stdin();
    CO_ASSERT_TRUE(in);
    EXPECT_FALSE(child->take_stdin()) << "a pipe is handed out once";
    auto written = co_await write_all(*in, "one\ntwo");
    EXPECT_TRUE(written);
    in->close();
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    EXPECT_EQ(co_await read_all(*out), "one\ntwo");
    EXPECT_EQ(co_await read_all(*err), "oops\n");
    EXPECT_EQ((co_await child->wait()).to_string(), "exit status: 0");
  });

  StderrPipe err;
  auto inherit = sh("echo to the parent >&2");
  inherit.err = Stdio::inherit;
  EXPECT_EQ(run_now(inherit).status, "exit status: 0");
  EXPECT_EQ(err.read_line(), "to the parent\n");
}

TEST(ChildProcess, NoDescriptorLeaksIntoTheChild) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // deliberately without close-on-exec
  int high = ::dup2(fds[0], 900);
  ASSERT_EQ(high, 900);
  std::string script = "for fd in 0 1 2 " + std::to_string(fds[0]) + " " + std::to_string(fds[1]) +
                       " 900; do [ -e /proc/self/fd/$fd ] && printf '%s ' $fd; done";
  auto outcome = run_now(sh(script));
  ::close(fds[0]);
  ::close(fds[1]);
  ::close(high);
  EXPECT_EQ(outcome.out, "0 1 2 ");
}

TEST(ChildProcess, HandedOverDescriptorsArriveAtTheirNumbersAndNothingElse) {
  int first[2], second[2];
  ASSERT_EQ(::pipe2(first, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(second, O_CLOEXEC), 0);
  // Sources far up, handed over crosswise, so every dup2 lands where another
  // handed descriptor could have been.
  ASSERT_EQ(::dup3(first[1], 800, O_CLOEXEC), 800);
  ASSERT_EQ(::dup3(second[1], 801, O_CLOEXEC), 801);
  auto options = sh("echo to-four >&4; echo to-three >&3; "
                    "for fd in 0 1 2 3 4 5 6 7 8 9 800 801; do [ -e /proc/self/fd/$fd ] && printf '%s ' $fd; done");
  options.hand_over = {{800, 4}, {801, 3}};
  auto outcome = run_now(options);
  EXPECT_EQ(outcome.out, "0 1 2 3 4 ");
  for (int fd : {first[1], second[1], 800, 801}) ::close(fd);
  auto rest = [](int fd) {
    std::string text;
    char chunk[64];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
  };
  EXPECT_EQ(rest(first[0]), "to-four\n");
  EXPECT_EQ(rest(second[0]), "to-three\n");

  options.hand_over = {{800, 2}};
  EXPECT_EQ(run_now(options).status, "spawn failed: Bad file descriptor");
}

// Sets a disposition through the kernel call itself, which, unlike
// sigaction(), also reaches the C library's own real-time signals.
void raw_disposition(int sig, void (*handler)(int)) {
  struct {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  } action{handler, 0, nullptr, 0};
  ASSERT_EQ(::syscall(SYS_rt_sigaction, sig, &action, nullptr, sizeof action.mask), 0);
}

TEST(ChildProcess, SignalMaskAndDispositionsAreReset) {
  struct Case {
    std::string name;
    std::function<void()> setup, restore;
    std::string script, status;
  } cases[] = {
      {"blocked in the spawning thread",
       [] {
         sigset_t set;
         sigemptyset(&set);
         sigaddset(&set, SIGTERM);
         ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
       },
       [] {
         sigset_t set;
         sigemptyset(&set);
         sigaddset(&set, SIGTERM);
         ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
       },
       "kill -TERM $$; exit 0", "signal: 15"},
      {"ignored by the parent", [] { ::signal(SIGINT, SIG_IGN); }, [] { ::signal(SIGINT, SIG_DFL); },
       "kill -INT $$; exit 0", "signal: 2"},
      {"SIGPIPE, which the application ignores", [] { ignore_sigpipe(); }, [] { ::signal(SIGPIPE, SIG_DFL); },
       "kill -PIPE $$; exit 0", "signal: 13"},
      // The C library will not touch this one; a launcher may have left it ignored.
      {"a real-time signal the C library keeps", [] { raw_disposition(32, SIG_IGN); },
       [] { raw_disposition(32, SIG_DFL); }, "kill -32 $$; exit 0", "signal: 32"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    auto status = run_now(sh(c.script)).status;
    c.restore();
    EXPECT_EQ(status, c.status);
  }
}

TEST(ChildProcess, ProcessGroupsAndSessions) {
  const std::string parent = std::to_string(::getpgrp()) + " " + std::to_string(::getsid(0));
  struct Case {
    std::string name;
    bool group, session;
    bool own_group, own_session;
  } cases[] = {
      {"inherited", false, false, false, false},
      {"new group", true, false, true, false},
      {"new session", false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fields 5 and 6 of /proc/PID/stat: process group and session.
    auto options = sh("echo $$; cut -d' ' -f5,6 /proc/$$/stat");
    options.new_process_group = c.group;
    options.new_session = c.session;
    auto out = run_now(options).out;
    auto pid = out.substr(0, out.find('\n'));
    auto ids = out.substr(out.find('\n') + 1);
    std::string expected = (c.own_group ? pid : parent.substr(0, parent.find(' '))) + " " +
                           (c.own_session ? pid : parent.substr(parent.find(' ') + 1)) + "\n";
    EXPECT_EQ(ids, expected);
  }
}

// A shell whose child (a grandchild of ours) sleeps: killing the shell alone
// leaves the sleeper behind; killing the group ends both.
TEST(ChildProcess, GroupKillReachesAGrandchild) {
  enum class How { signal_group, drop_with_kill_on_drop };
  struct Case {
    std::string name;
    bool group, session;
    How how;
  } cases[] = {
      {"signal to a new group", true, false, How::signal_group},
      {"signal to a new session", false, true, How::signal_group},
      {"dropped with kill_on_drop", true, false, How::drop_with_kill_on_drop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_under_deadline([&c]() -> asio::awaitable<void> {
      auto options = sh("sleep 1000 & echo $!; wait");
      options.new_process_group = c.group;
      options.new_session = c.session;
      options.kill_on_drop = c.how == How::drop_with_kill_on_drop;
      options.out = Stdio::pipe;
      auto child = ChildProcess::spawn(co_await asio::this_coro::executor, std::move(options));
      CO_ASSERT_TRUE(child);
      auto out = child->take_stdout();
      int grandchild = std::stoi(co_await read_line(*out));
      int grandchild_fd = pidfd_of(grandchild);
      CO_ASSERT_TRUE(grandchild_fd >= 0);
      if (c.how == How::signal_group) {
        EXPECT_TRUE(child->signal_group(SIGKILL));
        EXPECT_EQ((co_await child->wait()).to_string(), "signal: 9");
      } else {
        int child_fd = pidfd_of(child->pid());
        { auto dropped = std::move(*child); }
        co_await until_gone(child_fd);
      }
      co_await until_gone(grandchild_fd);
    });
  }
}

TEST(ChildProcess, WithoutAGroupOnlyTheChildIsSignalled) {
  run_under_deadline([]() -> asio::awaitable<void> {
    auto options = sh("sleep 1000 & echo $!; wait");
    options.out = Stdio::pipe;
    auto child = ChildProcess::spawn(co_await asio::this_coro::executor, std::move(options));
    CO_ASSERT_TRUE(child);
    auto out = child->take_stdout();
    int grandchild_fd = pidfd_of(std::stoi(co_await read_line(*out)));
    EXPECT_EQ(error_of(child->signal_group(SIGKILL)), "the child has no process group of its own");
    EXPECT_TRUE(child->signal(SIGKILL));
    EXPECT_EQ((co_await child->wait()).to_string(), "signal: 9");
    EXPECT_TRUE(still_running(grandchild_fd));
    ::syscall(SYS_pidfd_send_signal, grandchild_fd, SIGKILL, nullptr, 0);
    co_await until_gone(grandchild_fd);
  });
}

TEST(ChildProcess, DroppedHandles) {
  run_under_deadline([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto options = sh("exec sleep 1000");
    options.kill_on_drop = true;
    auto doomed = ChildProcess::spawn(ex, options);
    CO_ASSERT_TRUE(doomed);
    int doomed_fd = pidfd_of(doomed->pid());
    { auto dropped = std::move(*doomed); }
    co_await until_gone(doomed_fd);

    // Without kill_on_drop the child outlives its handle, and a Killer taken
    // earlier still reaches it.
    options.kill_on_drop = false;
    auto kept = ChildProcess::spawn(ex, options);
    CO_ASSERT_TRUE(kept);
    int kept_fd = pidfd_of(kept->pid());
    auto killer = kept->killer();
    { auto dropped = std::move(*kept); }
    EXPECT_TRUE(still_running(kept_fd));
    EXPECT_TRUE(killer.signal(SIGKILL));
    co_await until_gone(kept_fd);
  });
}

TEST(ChildProcess, WaitIsCancellableAndReapsOnlyItsOwnChild) {
  using namespace asio::experimental::awaitable_operators;
  // A child of this process that is not ours to reap.
  pid_t other = 0;
  char true_path[] = "/bin/true";
  char* other_argv[] = {true_path, nullptr};
  ASSERT_EQ(::posix_spawn(&other, true_path, nullptr, nullptr, other_argv, environ), 0);

  asio::io_context io;
  run_under_deadline(io, []() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto child = ChildProcess::spawn(ex, sh("exec sleep 1000"));
    CO_ASSERT_TRUE(child);
    asio::steady_timer timer(ex, 5ms);
    auto first = co_await (child->wait() || timer.async_wait(asio::use_awaitable));
    EXPECT_EQ(first.index(), 1u);
    EXPECT_FALSE(child->try_wait());
    EXPECT_TRUE(child->signal(SIGTERM));
    EXPECT_EQ((co_await child->wait()).to_string(), "signal: 15");
    EXPECT_EQ((co_await child->wait()).to_string(), "signal: 15");
    EXPECT_EQ(child->try_wait()->to_string(), "signal: 15");
    EXPECT_EQ(error_of(child->signal(SIGTERM)), "No such process");
    EXPECT_EQ(error_of(child->killer().signal(SIGTERM)), "No such process");
  });
  EXPECT_TRUE(io.stopped()) << "the cancelled wait is still parked";
  int status = 0;
  EXPECT_EQ(::waitpid(other, &status, 0), other) << "another child was reaped";
}

TEST(FindOnPath, LooksOnlyWhereItShould) {
  TempDir tmp;
  auto dir = [&](const std::string& name) { return (tmp.path() / name).string(); };
  tmp.file("plain/tool", fs::perms::owner_read);
  tmp.file("exec/tool", fs::perms::owner_all);
  fs::create_directories(tmp.path() / "folder/tool");
  tmp.file("exec/sub/tool", fs::perms::owner_all);
  const std::string found = dir("exec") + "/tool";
  struct Case {
    std::string name, path;
    std::optional<std::string> found;
  } cases[] = {
      {"tool", dir("plain") + ":" + dir("exec"), found},
      {"tool", dir("folder") + ":" + dir("exec"), found},
      {"tool", dir("exec") + "/:" + dir("plain"), found},
      {"tool", dir("exec") + "/./sub/..", found},
      {"missing", dir("plain") + ":" + dir("exec"), std::nullopt},
      {"sub/tool", dir("exec"), std::nullopt},
      {"tool", "", std::nullopt},
      {"tool", ":" + dir("plain"), std::nullopt},
      {"", dir("exec"), std::nullopt},
      {"..", dir("exec") + "/sub", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " on " + c.path);
    EXPECT_EQ(find_on_path(c.name, c.path), c.found);
  }
  auto shell = find_on_path("sh");
  ASSERT_TRUE(shell);
  EXPECT_TRUE(fs::path(*shell).is_absolute());
  EXPECT_EQ(fs::path(*shell).filename(), "sh");
}

TEST(WriteAll, ReachesTheChildAndReportsAGoneChildAsText) {
  ignore_sigpipe();
  run_under_deadline([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto counting = sh("wc -c");
    counting.in = counting.out = Stdio::pipe;
    auto counter = ChildProcess::spawn(ex, std::move(counting));
    CO_ASSERT_TRUE(counter);
    auto in = counter->take_stdin();
    EXPECT_TRUE(co_await write_all(*in, std::string(1 << 20, 'x')));
    in->close();
    auto out = counter->take_stdout();
    EXPECT_EQ(co_await read_all(*out), "1048576\n");
    co_await counter->wait();

    auto quitting = sh("exit 0");
    quitting.in = Stdio::pipe;
    auto gone = ChildProcess::spawn(ex, std::move(quitting));
    CO_ASSERT_TRUE(gone);
    co_await gone->wait();
    auto pipe = gone->take_stdin();
    EXPECT_EQ(error_of(co_await write_all(*pipe, "anyone there?\n")), "Broken pipe");
  });
  ::signal(SIGPIPE, SIG_DFL);
}

TEST(WriteAll, ALostRaceStopsTheWrite) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context io;
  run_under_deadline(io, []() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto deaf = sh("exec sleep 1000");
    deaf.in = Stdio::pipe;
    deaf.kill_on_drop = true;
    auto child = ChildProcess::spawn(ex, std::move(deaf));
    CO_ASSERT_TRUE(child);
    auto in = child->take_stdin();
    // Far more than the pipe holds, so the write has to wait for a reader.
    const std::string lots(4 << 20, 'x');
    asio::steady_timer timer(ex, 5ms);
    auto first = co_await (write_all(*in, lots) || timer.async_wait(asio::use_awaitable));
    EXPECT_EQ(first.index(), 1u);
  });
  EXPECT_TRUE(io.stopped()) << "the cancelled write is still parked";
}

}  // namespace
}  // namespace platform::runtime
