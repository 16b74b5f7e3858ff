#include "workspace/bridge/git.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <csignal>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <tuple>

#include "platform/runtime/child_process.hpp"
#include "platform/runtime/timeout.hpp"

namespace workspace::git {

namespace {

using platform::runtime::ChildProcess;
using platform::runtime::ExitStatus;
using platform::text::lossy_utf8;
using platform::text::trim;

constexpr std::size_t keep_all = std::numeric_limits<std::size_t>::max();
// A killed git is normally gone at once; this only bounds the reaping.
constexpr auto reap_limit = std::chrono::seconds{5};

struct Captured {
  std::string bytes;
  bool dropped = false;  // more arrived than was kept
};

struct Failure {
  std::string text;
  bool timed_out = false;
};

// Reads the pipe to its end, keeping the first `keep` bytes; the rest is read
// and thrown away so git never blocks on a full pipe.
asio::awaitable<Captured> read_pipe(asio::posix::stream_descriptor& pipe, std::size_t keep) {
  Captured out;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto [error, n] =
        co_await pipe.async_read_some(asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
    const std::size_t room = keep - std::min(keep, out.bytes.size());
    out.bytes.append(buffer.data(), std::min(n, room));
    if (n > room) out.dropped = true;
    if (error) break;  // end of file, or cancelled by the time limit
  }
  co_return out;
}

asio::awaitable<std::tuple<Captured, Captured, ExitStatus>> collect(ChildProcess& child,
                                                                     asio::posix::stream_descriptor& out,
                                                                     asio::posix::stream_descriptor& err,
                                                                     std::size_t keep) {
  using namespace asio::experimental::awaitable_operators;
  co_return co_await (read_pipe(out, keep) && read_pipe(err, keep_all) && child.wait());
}

bool unusable(std::string_view text) { return text.find('\0') != std::string_view::npos; }

asio::awaitable<tl::expected<Captured, Failure>> run(const Runner& runner, const std::string& cwd,
                                                     const std::vector<std::string>& args, std::size_t keep) {
  auto program = runner.program ? runner.program : platform::runtime::find_on_path("git");
  if (!program) co_return tl::unexpected(Failure{std::string{"could not run git: "} + std::strerror(ENOENT)});

  platform::runtime::SpawnOptions options;
  options.program = *program;
  options.args = command_line(cwd, args);
  // The view only reads: no optional index refresh that could leave a user's
  // own git command finding the index locked.
  options.env.emplace_back("GIT_OPTIONAL_LOCKS", "0");
  options.in = platform::runtime::Stdio::null;
  options.out = platform::runtime::Stdio::pipe;
  options.err = platform::runtime::Stdio::pipe;
  // Its own group, so the time limit also ends the filters git started.
  options.new_process_group = true;
  options.kill_on_drop = true;

  auto executor = co_await asio::this_coro::executor;
  auto child = ChildProcess::spawn(executor, std::move(options));
  if (!child) co_return tl::unexpected(Failure{"could not run git: " + child.error()});
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  if (!out || !err) co_return tl::unexpected(Failure{"could not run git: the output pipes are missing"});

  auto done = co_await platform::runtime::with_timeout(collect(*child, *out, *err, keep), runner.limit);
  if (!done) {
    (void)child->signal_group(SIGKILL);
    (void)co_await platform::runtime::with_timeout(child->wait(), reap_limit);
    co_return tl::unexpected(Failure{std::string{timeout_text}, true});
  }
  auto& [stdout_bytes, stderr_bytes, status] = *done;
  if (!status.success()) co_return tl::unexpected(Failure{std::string{trim(lossy_utf8(stderr_bytes.bytes))}});
  co_return std::move(stdout_bytes);
}

}  // namespace

std::vector<std::string> command_line(const std::string& cwd, const std::vector<std::string>& args) {
  // diff.autoRefreshIndex=false: a plain `git diff` otherwise rewrites the
  // index after any stat-only change, and GIT_OPTIONAL_LOCKS does not stop it.
  std::vector<std::string> line{"-C", cwd, "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",
                                "-c", "diff.autoRefreshIndex=false"};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Cut cut_diff(std::string_view raw, bool dropped) {
  Cut cut{lossy_utf8(raw), dropped};
  if (cut.text.size() > diff_limit) cut.truncated = true;
  if (cut.truncated) cut.text.resize(platform::text::utf8_boundary(cut.text, diff_limit));
  return cut;
}

platform::json::Record to_json(const WorkingTree& tree) {
  platform::json::Record record = platform::json::Record::object();
  record["isRepo"] = tree.is_repo;
  record["branch"] = tree.branch ? platform::json::Record(*tree.branch) : platform::json::Record(nullptr);
  record["diff"] = tree.diff;
  record["untracked"] = tree.untracked;
  record["truncated"] = tree.truncated;
  return record;
}

asio::awaitable<tl::expected<std::string, std::string>> git(std::string cwd, std::vector<std::string> args,
                                                            Runner runner) {
  if (unusable(cwd)) co_return tl::unexpected(std::string{"could not run git: "} + std::strerror(EINVAL));
  auto result = co_await run(runner, cwd, args, keep_all);
  if (!result) co_return tl::unexpected(std::move(result.error().text));
  co_return lossy_utf8(result->bytes);
}

// Named vectors: g++ 12 cannot build braced string lists inside a coroutine's co_await.
const std::vector<std::string> is_inside_args{"rev-parse", "--is-inside-work-tree"};
const std::vector<std::string> branch_args{"branch", "--show-current"};
const std::vector<std::string> diff_head_args{"diff", "HEAD", "--no-color", "--no-ext-diff", "--no-textconv", "--"};
const std::vector<std::string> diff_index_args{"diff", "--no-color", "--no-ext-diff", "--no-textconv", "--"};
const std::vector<std::string> untracked_args{"ls-files", "--others", "--exclude-standard"};

asio::awaitable<tl::expected<WorkingTree, std::string>> working_tree(std::string cwd, Runner runner) {
  WorkingTree tree;
  // "-C ''" would leave git in the application's own folder; an empty text
  // names no folder at all.
  if (cwd.empty() || unusable(cwd)) co_return tree;

  auto inside = co_await run(runner, cwd, is_inside_args, keep_all);
  if (!inside) {
    if (inside.error().timed_out) co_return tl::unexpected(std::move(inside.error().text));
    co_return tree;
  }
  // Inside ".git" or in a bare repository git answers "false": no work tree.
  if (trim(lossy_utf8(inside->bytes)) != "true") co_return tree;
  tree.is_repo = true;

  auto branch = co_await run(runner, cwd, branch_args, keep_all);
  if (!branch && branch.error().timed_out) co_return tl::unexpected(std::move(branch.error().text));
  if (branch) {
    const std::string output = lossy_utf8(branch->bytes);  // `trim` views into it
    auto name = trim(output);
    if (!name.empty()) tree.branch = std::string{name};
  }

  // "--" keeps a file named HEAD from turning the revision into a path.
  auto diff = co_await run(runner, cwd, diff_head_args, diff_keep);
  if (!diff) {
    if (diff.error().timed_out) co_return tl::unexpected(std::move(diff.error().text));
    // Typically a repository without a commit: compare with the index instead.
    diff = co_await run(runner, cwd, diff_index_args, diff_keep);
    if (!diff) co_return tl::unexpected(std::move(diff.error().text));
  }

  auto untracked = co_await run(runner, cwd, untracked_args, keep_all);
  if (!untracked) co_return tl::unexpected(std::move(untracked.error().text));
  tree.untracked = split_lines(lossy_utf8(untracked->bytes));

  auto cut = cut_diff(diff->bytes, diff->dropped);
  tree.diff = std::move(cut.text);
  tree.truncated = cut.truncated;
  co_return tree;
}

}  // namespace workspace::git
