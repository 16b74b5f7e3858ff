// The "Working tree" view's data: whether a folder is in a git work tree, its
// branch, the diff against the last commit (cut at 4 MiB) and the untracked
// files. Runs the real `git` found on PATH as child processes, one after the
// other, with an argument vector (never a shell), asynchronously on the caller's
// executor. Nothing is cached and nothing is written: every call only reads, and
// none may let the repository start a program of its choosing except the clean
// and smudge filters it configures.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "platform/json/json.hpp"

namespace workspace::git {

// The diff is cut to at most this many bytes (4 MiB).
constexpr std::size_t diff_limit = 4194304;
// Every git call is killed after this long.
constexpr std::chrono::seconds time_limit{30};
inline constexpr std::string_view timeout_text = "git did not finish in 30 seconds";

struct WorkingTree {
  bool is_repo = false;
  std::optional<std::string> branch;  // null on a detached HEAD or when unreadable
  std::string diff;
  std::vector<std::string> untracked;  // as git prints them, relative to the folder
  bool truncated = false;              // the diff was longer than `diff_limit`
};

// {"isRepo","branch","diff","untracked","truncated"}, in this order.
platform::json::Record to_json(const WorkingTree& tree);

// How git is started. The defaults are what the application uses; tests point
// `program` at a stand-in and shorten `limit`.
struct Runner {
  std::optional<std::string> program;  // nullopt: "git" looked up on PATH at each call
  std::chrono::steady_clock::duration limit = time_limit;
};

// Standard output (lossy UTF-8, untrimmed), or the error text: git's trimmed
// standard error, "could not run git: {error}", or `timeout_text`.
asio::awaitable<tl::expected<std::string, std::string>> git(std::string cwd, std::vector<std::string> args,
                                                            Runner runner = {});

// The view's record; a folder outside a work tree (or missing, or git missing)
// gives the empty working tree, not an error.
asio::awaitable<tl::expected<WorkingTree, std::string>> working_tree(std::string cwd, Runner runner = {});

// The pieces that need no git, shared with the tests.

// The whole argument vector after the program: "-C", cwd, the overrides that
// keep the repository's own fsmonitor program and hooks from running and the
// diff from rewriting the index, then `args`.
std::vector<std::string> command_line(const std::string& cwd, const std::vector<std::string>& args);

// Lines end at "\n"; a "\r" before it goes; a final "\n" adds no empty line.
std::vector<std::string> split_lines(std::string_view text);

// How much of a diff's raw output is kept: enough past the limit that cutting
// the decoded text is exact (a replacement character is never shorter than
// the bytes it stands for).
constexpr std::size_t diff_keep = diff_limit + 8;

struct Cut {
  std::string text;
  bool truncated = false;
};
// `raw` is the first bytes of the output (at most `diff_keep` of them when
// `dropped` says more followed). The decoded text is cut to the longest prefix
// of at most `diff_limit` bytes that ends on a character boundary.
Cut cut_diff(std::string_view raw, bool dropped);

}  // namespace workspace::git
