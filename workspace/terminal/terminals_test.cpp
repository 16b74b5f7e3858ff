#include "workspace/terminal/terminals.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "workspace/terminal/test_support.hpp"

namespace workspace::terminal {
namespace {

using testing::EventLog;
using testing::ShellEnvironment;
using testing::TempDir;

// True once the process `pid` has ended (a zombie counts as ended); waits
// through its pidfd, with the guard only against a hang.
bool ends(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds{testing::guard}.count()));
  ::close(fd);
  return ready == 1;
}

pid_t read_pid(const std::filesystem::path& file) {
  pid_t pid = 0;
  std::ifstream{file} >> pid;
  return pid;
}

class TerminalsTest : public ::testing::Test {
 protected:
  // Types `line` and waits until `marker` shows up in the terminal's output.
  void run(std::uint32_t id, const std::string& line, const std::string& marker) {
    ASSERT_TRUE(terminals_->write(id, line + "\n"));
    ASSERT_TRUE(log_->wait_output(id, marker)) << log_->output(id);
  }
  std::uint32_t open(std::optional<std::string> cwd = {}, std::optional<Size> size = {}) {
    auto info = terminals_->create(std::move(cwd), size);
    if (!info) throw std::runtime_error(info.error());
    return info->id;
  }
  // A "shell" that prints `bytes` and then waits for input without echoing it back.
  std::string script_printing(const std::string& name, const std::string& bytes) {
    const auto data = scripts_.write(name + ".data", bytes);
    return scripts_.write(name, "#!/bin/sh\ncat '" + data + "'\nexec cat >/dev/null\n", true);
  }

  ShellEnvironment shell_;
  TempDir scripts_;
  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  std::shared_ptr<Terminals> terminals_ = std::make_shared<Terminals>(log_->app());
};

TEST_F(TerminalsTest, CreateChoosesTheShellTheFolderAndTheTitle) {
  const std::string home = shell_.home.str();
  const std::string work = shell_.home.str() + "/work";
  std::filesystem::create_directories(work);
  const std::string file = scripts_.write("a-file", "");
  const std::string fish = scripts_.write("fish.sh", "#!/bin/sh\nexec /bin/sh\n", true);
  const std::string own = std::filesystem::current_path().string();
  struct Case {
    std::string name;
    std::optional<std::string> shell;  // SHELL; none: unset
    std::optional<std::string> cwd;
    bool home_set;
    std::string title;
    std::string reported;  // the `cwd` of the record
    std::string actual;    // where the shell really is
  } cases[] = {
      {"an existing folder", "/bin/sh", work, true, "sh", work, work},
      {"a missing folder", "/bin/sh", work + "/missing", true, "sh", home, home},
      {"a file", "/bin/sh", file, true, "sh", home, home},
      {"no folder", "/bin/sh", std::nullopt, true, "sh", home, home},
      {"no folder and no HOME", "/bin/sh", std::nullopt, false, "sh", "", own},
      {"SHELL unset", std::nullopt, work, true, "sh", work, work},
      {"bash", "/bin/bash", work, true, "bash", work, work},
      {"a script with an extension", fish, work, true, "fish", work, work},
  };
  std::uint32_t expected_id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Environment env;
    env.set("SHELL", c.shell);
    if (!c.home_set) env.set("HOME", std::nullopt);
    auto info = terminals_->create(c.cwd);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(*info, (TerminalInfo{expected_id, c.title, c.reported, true}));
    auto opened = log_->named("terminal-opened", expected_id);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].label, "main");
    EXPECT_EQ(opened[0].text, platform::json::dump(to_record(*info)));
    run(expected_id, "echo \"[$(pwd)]\"", "[" + c.actual + "]");
    ++expected_id;
  }
}

TEST_F(TerminalsTest, AFailedStartSpendsNoIdAndSaysNothing) {
  const std::string plain = scripts_.write("not-executable", "");
  struct Case { std::string shell; std::string error; } cases[] = {
      {"/nonexistent/shell", "could not start /nonexistent/shell: No such file or directory"},
      {plain, "could not start " + plain + ": Permission denied"},
      {"", "could not start : No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    testing::Environment env;
    env.set("SHELL", c.shell);
    auto info = terminals_->create(std::nullopt);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), c.error);
  }
  EXPECT_TRUE(log_->events().empty());
  EXPECT_TRUE(terminals_->list().empty());
  EXPECT_EQ(open(), 1u);
}

TEST_F(TerminalsTest, CursorQueryIsAnsweredOnceAndNeverShown) {
  const auto id = open();
  // The program reads exactly the six bytes of the answer for the cursor at
  // row 1, column 3, then shows them with ESC spelled E.
  run(id,
      "stty -icanon -echo min 6 time 0; printf '\\033[H\\033[2Jab\\033[6n'; r=$(dd bs=6 count=1 2>/dev/null); "
      "stty sane; printf '<%s>\\n' \"$r\" | tr '\\033' E",
      "<E[1;3R>");
  // Nothing extra followed the answer into the shell's input.
  run(id, "echo \"next=[$(echo ok)]\"", "next=[ok]");
  const std::string query = "\x1b[6n";
  EXPECT_EQ(log_->output(id).find(query), std::string::npos);
  auto replay = terminals_->replay(id);
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->data.find(query), std::string::npos);
}

TEST_F(TerminalsTest, AnswersToAProgramThatNeverReadsStayBoundedAndTypedInputStillArrives) {
  const auto id = open();
  // 40000 queries, then nothing read until the file `go` appears; then the
  // typed text is picked out of all that waited in the terminal's input.
  run(id,
      "stty raw -echo; printf '\\033[6n%.0s' $(seq 40000); echo F''LOODED; "
      "while [ ! -e go ]; do sleep 0.05; done; grep -a -o -m1 'x*typed-end' > got.txt; stty sane; echo G''OT",
      "FLOODED");
  auto queued = terminals_->queued_input(id);
  ASSERT_TRUE(queued) << queued.error();
  EXPECT_LE(*queued, 64u * 1024 + 16);

  // Typed input is queued whatever waits before it.
  const std::string typed = std::string(100000, 'x') + "typed-end";
  ASSERT_TRUE(terminals_->write(id, typed + "\n"));
  queued = terminals_->queued_input(id);
  ASSERT_TRUE(queued) << queued.error();
  EXPECT_GE(*queued, typed.size());
  std::ofstream{shell_.home.path() / "go"};
  ASSERT_TRUE(log_->wait_output(id, "GOT")) << log_->output(id).substr(0, 200);
  std::ifstream got{shell_.home.path() / "got.txt", std::ios::binary};
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>{got}, {}), typed + "\n");
}

TEST_F(TerminalsTest, LongOutputKeepsTheNewestHistoryAndCountsEveryByte) {
  const auto id = open();
  run(id, "head -c 600000 /dev/zero | tr '\\0' a; echo; echo D''ONE", "DONE");
  auto replay = terminals_->replay(id);
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->data.size(), history_limit);
  EXPECT_GT(replay->end, 600000u);
  // Every event up to the replay's end is in it; the events count the bytes.
  ASSERT_TRUE(log_->wait([&](const EventLog& log) { return log.output(id).size() >= replay->end; }));
  const auto stream = log_->output(id);
  EXPECT_EQ(replay->data, stream.substr(replay->end - history_limit, history_limit));
  std::uint64_t end = 0;
  bool replay_end_is_an_event_end = false;
  for (const auto& e : log_->named("terminal-output", id)) {
    EXPECT_EQ(e.text.rfind("{\"data\":", 0), 0u);
    EXPECT_EQ(e.label, "main");
    end += e.payload["data"].get<std::string>().size();
    EXPECT_EQ(e.payload["end"].get<std::uint64_t>(), end);
    replay_end_is_an_event_end |= end == replay->end;
  }
  EXPECT_TRUE(replay_end_is_an_event_end);
}

TEST_F(TerminalsTest, WritesAreQueuedInOrderAndNeverBlock) {
  const auto id = open();
  // Raw mode: the program receives the bytes as typed, however many.
  run(id, "stty raw -echo; echo R''AW; head -c 300000 > paste.txt; stty sane; echo S''AVED", "RAW");
  std::string paste;
  for (int i = 0; paste.size() < 300000; ++i) paste += std::to_string(i) + ",";
  paste.resize(300000);
  ASSERT_TRUE(terminals_->write(id, paste));
  ASSERT_TRUE(terminals_->write(id, ""));
  ASSERT_TRUE(log_->wait_output(id, "SAVED"));
  std::ifstream saved{shell_.home.path() / "paste.txt", std::ios::binary};
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>{saved}, {}), paste);

  // A program that never reads, on a terminal that buffers only so much: the
  // writer returns all the same.
  run(id, "stty raw -echo; echo W''AIT; sleep 1000", "WAIT");
  auto write = std::async(std::launch::async, [&] { return terminals_->write(id, std::string(1 << 20, 'x')); });
  ASSERT_EQ(write.wait_for(testing::guard), std::future_status::ready);
  EXPECT_TRUE(write.get());
}

TEST_F(TerminalsTest, ResizeReachesTheProgram) {
  const auto id = open(std::nullopt, Size{24, 80});
  run(id, "echo \"size=$(stty size)\"", "size=24 80");
  ASSERT_TRUE(terminals_->resize(id, 40, 120));
  run(id, "echo \"size=$(stty size)\"", "size=40 120");
}

TEST_F(TerminalsTest, ExitedTerminalsStayListedAndReplayable) {
  const auto id = open();
  const auto other = open();
  run(id, "echo B''YE; exit", "BYE");
  ASSERT_TRUE(log_->wait_event("terminal-exit", id));
  EXPECT_EQ(log_->named("terminal-exit", id)[0].text, "{\"id\":" + std::to_string(id) + "}");
  auto listed = terminals_->list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, id);
  EXPECT_FALSE(listed[0].running);
  EXPECT_TRUE(listed[1].running);
  EXPECT_EQ(terminals_->is_running(id), false);
  EXPECT_EQ(terminals_->is_running(other), true);
  auto replay = terminals_->replay(id);
  ASSERT_TRUE(replay);
  EXPECT_NE(replay->data.find("BYE"), std::string::npos);

  ASSERT_TRUE(terminals_->close(id));
  EXPECT_EQ(log_->named("terminal-closed", id).size(), 1u);
  EXPECT_EQ(terminals_->close(id).error(), no_terminal(id));
  EXPECT_EQ(terminals_->list().size(), 1u);
}

TEST_F(TerminalsTest, CloseHangsUpAndTheExitFollows) {
  const auto id = open();
  run(id, "echo R''EADY", "READY");
  ASSERT_TRUE(terminals_->close(id));
  auto closed = log_->named("terminal-closed", id);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].text, "{\"id\":1}");
  EXPECT_TRUE(log_->wait_event("terminal-exit", id));
  EXPECT_TRUE(terminals_->list().empty());
  EXPECT_EQ(terminals_->close(id).error(), "There is no terminal 1.");
}

// The hang-up is not the end of it: what ignores it is killed, be it the
// shell, the job it shows, or both.
const struct Stubborn {
  std::string name;
  std::string line;
  bool job;
} stubborn[] = {
    {"the shell ignores the hang-up", "trap '' HUP; echo $$ > shell.pid; echo R''EADY", false},
    {"its job ignores the hang-up",
     "echo $$ > shell.pid; sh -c 'trap \"\" HUP; echo $$ > job.pid; echo R\"\"EADY; exec sleep 1000'", true},
    {"both ignore the hang-up",
     "trap '' HUP; echo $$ > shell.pid; sh -c 'trap \"\" HUP; echo $$ > job.pid; echo R\"\"EADY; exec sleep 1000'",
     true},
};

TEST_F(TerminalsTest, NothingOutlivesClose) {
  for (const auto& c : stubborn) {
    SCOPED_TRACE(c.name);
    const auto folder = shell_.home.path() / c.name;
    std::filesystem::create_directories(folder);
    const auto id = open(folder.string());
    run(id, c.line, "READY");
    const pid_t shell = read_pid(folder / "shell.pid");
    const pid_t job = c.job ? read_pid(folder / "job.pid") : 0;
    ASSERT_TRUE(terminals_->close(id));
    EXPECT_TRUE(log_->wait_event("terminal-exit", id));
    EXPECT_TRUE(ends(shell));
    if (c.job) {
      EXPECT_TRUE(ends(job));
    }
  }
}

TEST_F(TerminalsTest, NothingOutlivesCloseAll) {
  terminals_->close_all();  // an empty registry: nothing to do
  std::vector<pid_t> pids;
  for (const auto& c : stubborn) {
    const auto folder = shell_.home.path() / c.name;
    std::filesystem::create_directories(folder);
    const auto id = open(folder.string());
    run(id, c.line, "READY");
    pids.push_back(read_pid(folder / "shell.pid"));
    if (c.job) pids.push_back(read_pid(folder / "job.pid"));
  }
  const auto exited = open();
  run(exited, "exit", "");
  ASSERT_TRUE(log_->wait_event("terminal-exit", exited));

  terminals_->close_all();
  EXPECT_TRUE(terminals_->list().empty());
  EXPECT_TRUE(log_->named("terminal-closed", exited).empty());
  for (pid_t pid : pids) {
    SCOPED_TRACE(pid);
    EXPECT_TRUE(ends(pid));
  }
}

TEST_F(TerminalsTest, ReadTextOfTheScreen) {
  struct Case {
    std::string name;
    std::string bytes;  // what the program prints (the terminal turns \n into \r\n)
    Size size;
    std::size_t n;
    std::string text;
  } cases[] = {
      {"nothing printed", "", {5, 20}, 100, ""},
      {"no lines asked for", "a\nb\n", {5, 20}, 0, ""},
      {"inner empty lines stay, trailing ones go", "a\n\nb  \n\n", {6, 20}, 100, "a\n\nb"},
      {"the last n lines", "1\n2\n3\n4", {6, 20}, 2, "3\n4"},
      {"scrollback first, then the screen", "1\n2\n3\n4\n5", {3, 20}, 100, "1\n2\n3\n4\n5"},
      {"a wrapped line is two", "0123456789abc", {3, 10}, 100, "0123456789\nabc"},
      {"unicode white space is trimmed", "x\xc2\xa0\xe3\x80\x80\ny", {3, 20}, 100, "x\ny"},
      {"gaps are spaces", "a\x1b[5Gb", {3, 20}, 100, "a   b"},
      {"the alternate screen alone", "1\n2\n3\n4\x1b[?1049h\x1b[Halt", {3, 20}, 100, "alt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Environment env;
    env.set("SHELL", script_printing(c.name, c.bytes));
    const auto id = open(std::nullopt, c.size);
    // The whole output went through once the counted bytes cover it.
    const std::size_t newlines = static_cast<std::size_t>(std::count(c.bytes.begin(), c.bytes.end(), '\n'));
    ASSERT_TRUE(log_->wait([&](const EventLog&) { return terminals_->replay(id)->end >= c.bytes.size() + newlines; }));
    EXPECT_EQ(terminals_->read_text(id, c.n), c.text);
    EXPECT_EQ(terminals_->read_text(id, c.n), c.text);  // reading changed nothing
  }
}

TEST_F(TerminalsTest, PickIsRunningAndTheSettleAccessor) {
  testing::Environment env;
  env.set("SHELL", scripts_.write("echo-lines", "#!/bin/sh\nwhile read line; do echo \"got $line\"; done\n", true));
  EXPECT_EQ(terminals_->pick(std::nullopt), std::nullopt);
  const auto first = open(), second = open(), third = open();
  EXPECT_EQ(terminals_->pick(std::nullopt), third);
  EXPECT_EQ(terminals_->pick(7u), 7u);

  const auto before = terminals_->with(second, last_output_of);
  ASSERT_TRUE(before);
  run(second, "a", "got a");
  const auto after = terminals_->with(second, last_output_of);
  ASSERT_TRUE(after);
  EXPECT_GT(*after, *before);

  ASSERT_TRUE(terminals_->write(third, "\x04"));  // end of input: the loop ends
  ASSERT_TRUE(log_->wait_event("terminal-exit", third));
  EXPECT_EQ(terminals_->is_running(third), false);
  EXPECT_EQ(terminals_->pick(std::nullopt), second);
  ASSERT_TRUE(terminals_->close(second));
  EXPECT_EQ(terminals_->pick(std::nullopt), first);
  ASSERT_TRUE(terminals_->close(first));
  EXPECT_EQ(terminals_->pick(std::nullopt), std::nullopt);
}

TEST_F(TerminalsTest, UnknownIds) {
  const std::string error = "There is no terminal 99.";
  EXPECT_EQ(terminals_->write(99, "x").error(), error);
  EXPECT_EQ(terminals_->write(99, "").error(), error);
  EXPECT_EQ(terminals_->resize(99, 10, 10).error(), error);
  EXPECT_EQ(terminals_->replay(99).error(), error);
  EXPECT_EQ(terminals_->close(99).error(), error);
  EXPECT_EQ(terminals_->is_running(99).error(), error);
  EXPECT_EQ(terminals_->read_text(99, 10).error(), error);
  EXPECT_EQ(terminals_->with(99, last_output_of).error(), error);
  EXPECT_TRUE(log_->events().empty());
}

}  // namespace
}  // namespace workspace::terminal
