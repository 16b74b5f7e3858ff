#include "harness/installer.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include "app/brivane_binary.hpp"
#include "harness/boot.hpp"
#include "platform/runtime/child_process.hpp"
#include "platform/runtime/line_reader.hpp"
#include "platform/runtime/runtime.hpp"

namespace harness::install {

namespace runtime = platform::runtime;
namespace fs = std::filesystem;

namespace {

// A partial download never reaches a shell: curl writes the script to a file
// (https only, redirects included, failing on error statuses) and the shell
// runs it only when curl succeeded. The address and the file are arguments,
// never part of the script text.
constexpr const char* script =
    "curl --proto '=https' --proto-redir '=https' -fsSL -o \"$1\" \"$2\" && exec /bin/sh \"$1\"";

struct Tail {
  std::mutex lock;
  std::deque<std::string> lines;
  void add(std::string line) {
    std::lock_guard guard{lock};
    if (lines.size() == tail_lines) lines.pop_front();
    lines.push_back(std::move(line));
  }
  std::string joined() {
    std::lock_guard guard{lock};
    std::string out;
    for (const auto& line : lines) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    return out;
  }
};

asio::awaitable<void> read_lines(platform::webview::AppHandle app, std::shared_ptr<Tail> tail,
                                 runtime::LineReader reader) {
  while (true) {
    auto line = co_await reader.next();
    if (!line || !*line) co_return;
    app.emit("install-log", platform::webview::JsonText{Json(**line)});
    tail->add(std::move(**line));
  }
}

// Two installers at once would write the same files.
runtime::AsyncMutex& one_at_a_time(const asio::any_io_executor& executor) {
  static runtime::AsyncMutex lock{executor};
  return lock;
}

struct PrivateDir {
  fs::path path;
  PrivateDir() {
    std::string pattern = (fs::temp_directory_path() / "brivane-install-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~PrivateDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

}  // namespace

asio::awaitable<tl::expected<void, std::string>> run(platform::webview::AppHandle app,
                                                     std::shared_ptr<AppServer> server, Options options) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  auto guard = co_await one_at_a_time(executor).lock();

  PrivateDir dir;
  if (dir.path.empty()) co_return tl::unexpected("could not start the installer: " + std::string{std::strerror(errno)});
  runtime::SpawnOptions spawn;
  spawn.program = "/bin/sh";
  spawn.args = {"-c", script, "brivane-install", (dir.path / "install.sh").string(), options.script_url};
  spawn.env.emplace_back("BRIVANE_NON_INTERACTIVE", "1");
  spawn.in = runtime::Stdio::null;
  spawn.out = spawn.err = runtime::Stdio::pipe;
  spawn.new_process_group = true;  // the time limit ends the script and all it started
  spawn.kill_on_drop = true;
  auto child = runtime::ChildProcess::spawn(executor, std::move(spawn));
  if (!child) co_return tl::unexpected("could not start the installer: " + child.error());
  auto out = child->take_stdout();
  if (!out) co_return tl::unexpected(std::string{"the installer has no stdout"});
  auto err = child->take_stderr();
  if (!err) co_return tl::unexpected(std::string{"the installer has no stderr"});

  auto tail = std::make_shared<Tail>();
  asio::steady_timer deadline{executor, options.limit};
  std::optional<runtime::ExitStatus> status;
  bool timed_out = false;
  std::optional<std::string> wait_error;
  auto supervise = [&]() -> asio::awaitable<void> {
    try {
      auto first = co_await (child->wait() || deadline.async_wait(asio::use_awaitable));
      if (first.index() == 0) {
        status = std::get<0>(first);
      } else {
        timed_out = true;
        (void)child->signal_group(SIGKILL);
        try {
          co_await child->wait();
        } catch (const std::system_error&) {
        }
      }
    } catch (const std::system_error& e) {
      if (e.code() == asio::error::operation_aborted) throw;  // the readers ended first
      wait_error = e.code().message();
    }
    asio::steady_timer grace{co_await asio::this_coro::executor, options.reader_grace};
    co_await grace.async_wait(asio::use_awaitable);
  };
  auto readers = read_lines(app, tail, runtime::LineReader{std::move(*out), runtime::Utf8::lossy}) &&
                 read_lines(app, tail, runtime::LineReader{std::move(*err), runtime::Utf8::lossy});
  co_await (std::move(readers) || supervise());
  if (!status && !timed_out && !wait_error) {
    // The readers ended first: the pipes closed, now wait for the exit itself.
    try {
      auto first = co_await (child->wait() || deadline.async_wait(asio::use_awaitable));
      if (first.index() == 0) status = std::get<0>(first);
      else timed_out = true;
    } catch (const std::system_error& e) {
      wait_error = e.code().message();
    }
  }
  if (timed_out) {
    (void)child->signal_group(SIGKILL);
    co_return tl::unexpected(std::string{"The installer timed out."});
  }
  if (wait_error) co_return tl::unexpected(std::move(*wait_error));
  if (!status->success()) {
    co_return tl::unexpected("The installer failed (" + status->to_string() + ").\n" + tail->joined());
  }
  if (!app::brivane_binary(app)) {
    co_return tl::unexpected(std::string{"The installer finished, but brivane was not found where it installs to."});
  }
  co_await boot(app, server);
  co_return tl::expected<void, std::string>{};
}

}  // namespace harness::install

namespace harness {

namespace {
asio::awaitable<app::CommandResult> install_brivane(app::Args, app::Context context) {
  auto server = context.app.state<AppServer>();
  if (!server) co_return tl::unexpected(std::string{not_running});
  auto stored = context.app.state<install::Options>();
  // A named local: g++ 12 destroys a temporary argument of a co_await twice.
  install::Options options = stored ? *stored : install::Options{};
  auto done = co_await install::run(context.app, server, options);
  if (!done) co_return tl::unexpected(std::move(done.error()));
  co_return nullptr;
}
}  // namespace

app::Commands install_commands() { return {{"install_brivane", app::AsyncBody{install_brivane}}}; }

}  // namespace harness
