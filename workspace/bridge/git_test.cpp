#include "workspace/bridge/git.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/command/command.hpp"
#include "workspace/bridge/files_commands.hpp"
#include "workspace/bridge/test_support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace workspace::git;
using namespace std::chrono_literals;

// Every git the tests start (theirs and the code's) sees no user or system
// configuration and never looks for a repository above the temporary folder.
const bool environment_ready = [] {
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_AUTHOR_NAME", "Test Author", 1);
  ::setenv("GIT_AUTHOR_EMAIL", "author@example.invalid", 1);
  ::setenv("GIT_COMMITTER_NAME", "Test Committer", 1);
  ::setenv("GIT_COMMITTER_EMAIL", "committer@example.invalid", 1);
  ::setenv("GIT_CEILING_DIRECTORIES", fs::temp_directory_path().c_str(), 1);
  for (auto name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY"}) ::unsetenv(name);
  return true;
}();

using workspace::testing::run_task;
using workspace::testing::TempDir;

struct Ran {
  int status = -1;
  std::string out;
};

// Runs a program with an argument vector and collects its standard output.
Ran run_program(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  Ran ran;
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return ran;
  }
  char buffer[65536];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    ran.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// The tests' own git, for building repositories.
std::string git_in(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-C", dir.string()});
  auto ran = run_program(args);
  if (ran.status != 0) throw std::runtime_error("test git failed: " + args[3]);
  return ran.out;
}

fs::path new_repo(const TempDir& dir, const std::string& name = "repo") {
  auto repo = dir.path() / name;
  fs::create_directories(repo);
  git_in(repo, {"init", "-q", "-b", "main"});
  return repo;
}

void commit_all(const fs::path& repo, const std::string& message = "change") {
  git_in(repo, {"add", "-A"});
  git_in(repo, {"commit", "-q", "-m", message});
}

WorkingTree tree_of(const std::string& cwd, Runner runner = {}) {
  auto tree = run_task(working_tree(cwd, std::move(runner)));
  if (!tree) throw std::runtime_error("working_tree failed: " + tree.error());
  return *tree;
}

std::string json_of(const WorkingTree& tree) { return platform::json::dump(to_json(tree)); }

constexpr auto empty_tree = R"({"isRepo":false,"branch":null,"diff":"","untracked":[],"truncated":false})";

TEST(GitPieces, CommandLine) {
  EXPECT_EQ(command_line("/p", {"diff", "HEAD"}),
            (std::vector<std::string>{"-C", "/p", "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "-c",
                                      "diff.autoRefreshIndex=false", "diff", "HEAD"}));
}

TEST(GitPieces, SplitLines) {
  struct Case { std::string text; std::vector<std::string> lines; } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"\n", {""}},
      {"a\rb\n", {"a\rb"}},
      {"with space.txt\n\"caf\\303\\251.txt\"\n", {"with space.txt", "\"caf\\303\\251.txt\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_lines(c.text), c.lines);
  }
}

TEST(GitPieces, CutDiff) {
  const std::string euro = "\xE2\x82\xAC";
  const std::string fill(diff_limit, 'x');
  struct Case {
    std::string name;
    std::string raw;
    bool dropped;
    std::size_t size;
    bool truncated;
  } cases[] = {
      {"empty", "", false, 0, false},
      {"exactly the limit", fill, false, diff_limit, false},
      {"one byte over", fill + "y", false, diff_limit, true},
      {"more was dropped", fill + "yyyyyyyy", true, diff_limit, true},
      {"euro across the cut", fill.substr(2) + euro, false, diff_limit - 2, true},
      {"euro ending at the cut", fill.substr(3) + euro + "z", false, diff_limit, true},
      {"euro starting at the cut", fill + euro, false, diff_limit, true},
      // Each invalid byte becomes three: the decoded text passes the limit.
      {"invalid bytes grow", fill.substr(2) + "\xff", false, diff_limit - 2, true},
      {"invalid byte at the end fits", fill.substr(3) + "\xff", false, diff_limit, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cut = cut_diff(c.raw, c.dropped);
    EXPECT_EQ(cut.text.size(), c.size);
    EXPECT_EQ(cut.truncated, c.truncated);
    EXPECT_TRUE(platform::text::is_valid_utf8(cut.text));
  }
}

TEST(GitPieces, RecordOrder) {
  WorkingTree tree{true, "main", "d", {"a", "b"}, true};
  EXPECT_EQ(json_of(tree), R"({"isRepo":true,"branch":"main","diff":"d","untracked":["a","b"],"truncated":true})");
  EXPECT_EQ(json_of(WorkingTree{}), empty_tree);
}

TEST(GitWorkingTree, NotAWorkTree) {
  TempDir dir;
  auto repo = new_repo(dir);
  dir.write("repo/a.txt", "a\n");
  commit_all(repo);
  auto bare = dir.path() / "bare.git";
  git_in(dir.path(), {"init", "-q", "--bare", bare.string()});
  fs::create_directories(dir.path() / "plain");
  struct Case { std::string name; std::string cwd; Runner runner; } cases[] = {
      {"plain folder", (dir.path() / "plain").string(), {}},
      {"missing folder", (dir.path() / "missing").string(), {}},
      {"a file", (repo / ".git/HEAD").string(), {}},
      {"inside .git", (repo / ".git").string(), {}},
      {"inside .git/objects", (repo / ".git/objects").string(), {}},
      {"bare repository", bare.string(), {}},
      {"empty path", "", {}},
      {"path with a NUL", repo.string() + std::string{"\0", 1}, {}},
      {"git missing", repo.string(), Runner{(dir.path() / "no-git").string()}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_of(tree_of(c.cwd, c.runner)), empty_tree);
  }
}

TEST(GitWorkingTree, FreshRepositoryWithoutCommits) {
  TempDir dir;
  auto repo = new_repo(dir);
  dir.write("repo/new.txt", "hello\n");
  EXPECT_EQ(json_of(tree_of(repo.string())),
            R"({"isRepo":true,"branch":"main","diff":"","untracked":["new.txt"],"truncated":false})");

  // Staged, then changed again: only the change against the index shows.
  git_in(repo, {"add", "new.txt"});
  dir.write("repo/new.txt", "hello\nworld\n");
  auto tree = tree_of(repo.string());
  EXPECT_TRUE(tree.untracked.empty());
  EXPECT_NE(tree.diff.find("+world\n"), std::string::npos) << tree.diff;
  EXPECT_EQ(tree.diff.find("+hello\n"), std::string::npos) << tree.diff;
  EXPECT_EQ(tree.diff, git_in(repo, {"diff", "--no-color"}));
}

TEST(GitWorkingTree, StagedAndUnstagedChangesAgainstTheLastCommit) {
  TempDir dir;
  auto repo = new_repo(dir);
  dir.write("repo/staged.txt", "one\n");
  dir.write("repo/unstaged.txt", "two\n");
  dir.write("repo/sub/deleted.txt", "three\n");
  commit_all(repo, "first");
  dir.write("repo/staged.txt", "one\nmore\n");
  git_in(repo, {"add", "staged.txt"});
  dir.write("repo/unstaged.txt", "two changed\n");
  fs::remove(repo / "sub/deleted.txt");

  auto tree = tree_of((repo / "sub").string());  // any folder of the work tree
  EXPECT_TRUE(tree.is_repo);
  EXPECT_EQ(tree.branch, "main");
  EXPECT_FALSE(tree.truncated);
  for (auto line : {"+more\n", "+two changed\n", "-three\n", "diff --git a/sub/deleted.txt b/sub/deleted.txt\n"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(tree.diff.find(line), std::string::npos) << tree.diff;
  }
  EXPECT_EQ(tree.diff, git_in(repo, {"diff", "HEAD", "--no-color"}));
}

TEST(GitWorkingTree, AFileNamedHead) {
  TempDir dir;
  auto repo = new_repo(dir);
  dir.write("repo/HEAD", "file named head\n");
  dir.write("repo/a.txt", "a\n");

  // Before the first commit "HEAD" names only the file: the index diff is used.
  git_in(repo, {"add", "HEAD"});
  dir.write("repo/HEAD", "file named head\nchanged\n");
  auto before = tree_of(repo.string());
  EXPECT_NE(before.diff.find("+changed\n"), std::string::npos) << before.diff;
  EXPECT_EQ(before.untracked, std::vector<std::string>{"a.txt"});

  commit_all(repo);
  dir.write("repo/a.txt", "a\nstaged\n");
  git_in(repo, {"add", "a.txt"});
  dir.write("repo/HEAD", "file named head\nunstaged\n");
  // Without the separator git itself refuses: the name is both.
  EXPECT_NE(run_program({"git", "-C", repo.string(), "diff", "HEAD", "--no-color"}).status, 0);

  auto tree = tree_of(repo.string());
  // The staged change proves the diff ran against the commit, not the index.
  EXPECT_NE(tree.diff.find("+staged\n"), std::string::npos) << tree.diff;
  EXPECT_NE(tree.diff.find("+unstaged\n"), std::string::npos) << tree.diff;
}

TEST(GitWorkingTree, DetachedHeadHasNoBranch) {
  TempDir dir;
  auto repo = new_repo(dir);
  dir.write("repo/a.txt", "a\n");
  commit_all(repo, "first");
  dir.write("repo/a.txt", "b\n");
  commit_all(repo, "second");
  git_in(repo, {"checkout", "-q", "--detach", "HEAD~1"});
  auto tree = tree_of(repo.string());
  EXPECT_TRUE(tree.is_repo);
  EXPECT_EQ(tree.branch, std::nullopt);
  EXPECT_EQ(tree.diff, "");
}

TEST(GitWorkingTree, UntrackedFilesAsGitPrintsThem) {
  TempDir dir;
  auto repo = new_repo(dir);
  dir.write("repo/.gitignore", "*.log\nignored/\n");
  commit_all(repo);
  for (auto name : {"z.txt", "sub/y.txt", "with space.txt", "debug.log", "ignored/x.txt", "café.txt"})
    dir.write(fs::path{"repo"} / name, "x\n");
  auto tree = tree_of(repo.string());
  EXPECT_EQ(tree.untracked,
            (std::vector<std::string>{"\"caf\\303\\251.txt\"", "sub/y.txt", "with space.txt", "z.txt"}));

  // Relative to the folder asked about.
  EXPECT_EQ(tree_of((repo / "sub").string()).untracked, std::vector<std::string>{"y.txt"});
}

TEST(GitWorkingTree, HugeDiffIsCutOnACharacterBoundaryButNotTheUntrackedList) {
  TempDir dir;
  auto repo = new_repo(dir);
  dir.write("repo/big.txt", "small\n");
  commit_all(repo);
  const std::size_t untracked_count = 3000;
  for (std::size_t i = 0; i < untracked_count; ++i) dir.write(fs::path{"repo/new"} / std::to_string(i), "");

  std::string line;
  for (int i = 0; i < 40; ++i) line += "\xE2\x82\xAC";  // €, three bytes each
  line += "\n";
  // Shift the content until the limit falls inside a character.
  std::string full;
  for (int pad = 0; pad < 3; ++pad) {
    std::string content(static_cast<std::size_t>(pad), '#');
    while (content.size() < 5 * 1024 * 1024) content += line;
    dir.write("repo/big.txt", content);
    full = git_in(repo, {"diff", "HEAD", "--no-color"});
    if ((static_cast<unsigned char>(full[diff_limit]) & 0xC0) == 0x80) break;
  }
  ASSERT_GT(full.size(), diff_limit);
  ASSERT_EQ(static_cast<unsigned char>(full[diff_limit]) & 0xC0, 0x80) << "no padding put the limit inside a character";

  auto tree = tree_of(repo.string());
  EXPECT_TRUE(tree.truncated);
  EXPECT_LT(tree.diff.size(), diff_limit);
  EXPECT_GE(tree.diff.size(), diff_limit - 3);
  EXPECT_EQ(tree.diff, full.substr(0, platform::text::utf8_boundary(full, diff_limit)));
  EXPECT_EQ(tree.untracked.size(), untracked_count);
}

TEST(GitWorkingTree, TheRepositorysFsmonitorProgramNeverRuns) {
  TempDir dir;
  auto repo = new_repo(dir);
  dir.write("repo/a.txt", "a\n");
  commit_all(repo);
  dir.write("repo/a.txt", "a changed\n");
  auto marker = dir.path() / "fsmonitor-ran";
  auto monitor = dir.write("fsmonitor.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n");
  fs::permissions(monitor, fs::perms::owner_all);
  git_in(repo, {"config", "core.fsmonitor", monitor.string()});

  // Git itself does run it for a diff, so the check below means something.
  run_program({"git", "-C", repo.string(), "diff", "HEAD"});
  ASSERT_TRUE(fs::exists(marker));
  fs::remove(marker);

  auto tree = tree_of(repo.string());
  EXPECT_NE(tree.diff.find("+a changed\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(marker));
}

TEST(GitWorkingTree, NothingIsWritten) {
  TempDir dir;
  auto repo = new_repo(dir);
  dir.write("repo/a.txt", "a\n");
  commit_all(repo);
  // A touched file makes a plain `git diff` refresh and rewrite the index.
  fs::last_write_time(repo / "a.txt", fs::last_write_time(repo / "a.txt") + 5s);
  auto index_time = fs::last_write_time(repo / ".git/index");
  auto tree = tree_of(repo.string());
  EXPECT_EQ(tree.diff, "");
  EXPECT_EQ(fs::last_write_time(repo / ".git/index"), index_time);
}

// A stand-in for git that answers by subcommand and logs its arguments, for
// the failures real git rarely shows.
class FakeGit : public ::testing::Test {
 protected:
  fs::path program(const std::string& answers) {
    auto script = dir_.write("fake-git",
                             "#!/bin/sh\n"
                             "printf '%s\\n' \"$*\" >> '" + log().string() + "'\n"
                             "shift 8\n"
                             "case \"$*\" in\n" + answers + "\nesac\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }
  fs::path log() const { return dir_.path() / "log"; }
  std::vector<std::string> calls() const {
    std::ifstream in(log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  TempDir dir_;
};

TEST_F(FakeGit, EachCallAndItsArguments) {
  auto git = program(
      "'rev-parse --is-inside-work-tree') echo true ;;\n"
      "'branch --show-current') printf '  feature/x \\n' ;;\n"
      "'diff HEAD '*) echo \"fatal: bad revision 'HEAD'\" >&2; exit 128 ;;\n"
      "'diff '*) printf 'plain diff\\n' ;;\n"
      "'ls-files '*) printf 'a\\r\\nb\\n' ;;\n");
  auto tree = tree_of("/some/folder", Runner{git.string()});
  EXPECT_EQ(json_of(tree),
            R"({"isRepo":true,"branch":"feature/x","diff":"plain diff\n","untracked":["a","b"],"truncated":false})");
  const std::string prefix =
      "-C /some/folder -c core.fsmonitor=false -c core.hooksPath=/dev/null -c diff.autoRefreshIndex=false ";
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         prefix + "rev-parse --is-inside-work-tree",
                         prefix + "branch --show-current",
                         prefix + "diff HEAD --no-color --no-ext-diff --no-textconv --",
                         prefix + "diff --no-color --no-ext-diff --no-textconv --",
                         prefix + "ls-files --others --exclude-standard",
                     }));
}

TEST_F(FakeGit, Answers) {
  struct Case { std::string name; std::string answers; std::string result; } cases[] = {
      {"rev-parse says false", "'rev-parse '*) echo false ;;", empty_tree},
      {"rev-parse fails", "'rev-parse '*) echo nope >&2; exit 1 ;;", empty_tree},
      {"rev-parse killed", "'rev-parse '*) kill -9 $$ ;;", empty_tree},
      {"branch fails", "'rev-parse '*) echo true ;;\n'branch '*) exit 1 ;;\n*) ;;",
       R"({"isRepo":true,"branch":null,"diff":"","untracked":[],"truncated":false})"},
      {"branch empty", "'rev-parse '*) echo true ;;\n'branch '*) echo ;;\n*) ;;",
       R"({"isRepo":true,"branch":null,"diff":"","untracked":[],"truncated":false})"},
      {"both diffs fail", "'rev-parse '*) echo true ;;\n'diff HEAD '*) exit 1 ;;\n'diff '*) printf '\\n  index broken \\n' >&2; exit 1 ;;\n*) ;;",
       "error: index broken"},
      {"plain diff fails without a word", "'rev-parse '*) echo true ;;\n'diff '*) exit 1 ;;\n*) ;;", "error: "},
      {"ls-files fails", "'rev-parse '*) echo true ;;\n'ls-files '*) echo ' bad ls ' >&2; exit 2 ;;\n*) ;;",
       "error: bad ls"},
      {"ls-files killed", "'rev-parse '*) echo true ;;\n'ls-files '*) kill -9 $$ ;;\n*) ;;", "error: "},
      {"invalid UTF-8", "'rev-parse '*) echo true ;;\n'branch '*) printf 'b\\377\\n' ;;\n'diff '*) printf 'd\\377' ;;\n*) ;;",
       R"({"isRepo":true,"branch":"b�","diff":"d�","untracked":[],"truncated":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto git = program(c.answers);
    auto tree = run_task(working_tree("/f", Runner{git.string()}));
    EXPECT_EQ(tree ? json_of(*tree) : "error: " + tree.error(), c.result);
  }
}

TEST_F(FakeGit, TimeLimit) {
  // The grandchild keeps the output pipe open after git is gone: the limit
  // still ends the call, and the whole group is killed.
  auto marker = dir_.path() / "survived";
  struct Case { std::string name; std::string answers; } cases[] = {
      {"rev-parse hangs", "*) sleep 30; touch '" + marker.string() + "' ;;"},
      {"diff hangs", "'rev-parse '*) echo true ;;\n'diff '*) (sleep 30; touch '" + marker.string() + "') & exit 0 ;;\n*) ;;"},
      {"ls-files floods and hangs", "'rev-parse '*) echo true ;;\n'ls-files '*) yes ;;\n*) ;;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto git = program(c.answers);
    auto tree = run_task(working_tree("/f", Runner{git.string(), 300ms}));
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error(), "git did not finish in 30 seconds");
  }
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(FakeGit, PlainCall) {
  auto git_program = program("'rev-parse') printf ' out \\n' ;;\n*) echo '  failed  ' >&2; exit 3 ;;");
  auto ok = run_task(git("/f", {"rev-parse"}, Runner{git_program.string()}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, " out \n");
  auto failed = run_task(git("/f", {"other"}, Runner{git_program.string()}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "failed");
  auto missing = run_task(git("/f", {"x"}, Runner{(dir_.path() / "none").string()}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "could not run git: No such file or directory");
}

TEST(GitCommand, WorkingTreeRow) {
  TempDir dir;
  auto repo = new_repo(dir);
  dir.write("repo/new.txt", "x");
  auto commands = workspace::file_commands();
  auto row = std::find_if(commands.begin(), commands.end(), [](const auto& c) { return c.name == "git_working_tree"; });
  ASSERT_NE(row, commands.end());
  const auto& body = std::get<app::AsyncBody>(row->body);
  app::Context context{platform::webview::AppHandle::detached([](auto, auto, auto&) {}), "main"};

  struct Case { platform::json::Json args; std::string result; } cases[] = {
      {{{"cwd", repo.string()}},
       R"({"isRepo":true,"branch":"main","diff":"","untracked":["new.txt"],"truncated":false})"},
      {{{"cwd", (dir.path() / "nowhere").string()}}, empty_tree},
      {platform::json::Json::object(),
       "error: invalid args `cwd` for command `git_working_tree`: command git_working_tree missing required key cwd"},
      {{{"cwd", 7}},
       "error: invalid args `cwd` for command `git_working_tree`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto result = run_task(body(app::Args{"git_working_tree", c.args}, context));
    EXPECT_EQ(result ? result->str() : "error: " + result.error(), c.result);
  }
}

}  // namespace
