// Starting the harness: `boot` resolves the executable, stops the old child,
// spawns `<harness> app-server` with its environment, runs the handshake and
// reports the outcome through the status only. One boot runs at a time; a
// second waits for the first. The two reader tasks per child live here too.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "harness/app_server.hpp"
#include "platform/runtime/child_process.hpp"
#include "platform/runtime/line_reader.hpp"
#include "platform/runtime/sync.hpp"
#include "platform/webview/app_handle.hpp"

namespace harness {

// What a start needs from objects that are not the harness's own. The setup
// step puts one into the state store (`app.manage(std::make_shared<BootHooks>(...))`);
// `boot` looks it up there on every start, and an empty member is skipped.
struct BootHooks {
  std::function<void()> on_server_lost;  // the scheduler's: runs are failed
  std::function<void()> reconcile;       // the scheduler's: interrupted runs are marked
  // The bridge variables for the child (BRIVANE_WORKSPACE_BRIDGE, BRIVANE_WORKSPACE_TOKEN).
  std::function<std::vector<std::pair<std::string, std::string>>()> workspace_env;
};

inline constexpr std::chrono::milliseconds initialize_limit{30'000};

// The full restart. Returns when done, whatever the outcome. `limit` bounds the
// "initialize" answer; only tests pass anything but the default.
asio::awaitable<void> boot(platform::webview::AppHandle app, std::shared_ptr<AppServer> server,
                           std::chrono::milliseconds limit = initialize_limit);

// Spawns the child, connects it, starts its readers and runs the handshake;
// sets "ready" on success. The error is the text for the "stopped" status.
asio::awaitable<tl::expected<void, std::string>> spawn_and_initialize(std::shared_ptr<AppServer> server,
                                                                      std::string path, BootHooks hooks,
                                                                      std::chrono::milliseconds limit);

// Ends when the child's standard-error reader has ended.
using StderrDone = platform::runtime::Oneshot<bool>;
inline constexpr std::chrono::seconds stderr_settle{2};

// How many bytes of events may wait for the pages before the harness's output
// is no longer read: a page that takes them in slower than the harness writes
// then holds the harness back through the pipe, rather than the application
// keeping every line it cannot hand over yet (and a call's answer, which waits
// behind them, taking ever longer).
inline constexpr std::size_t page_backlog_limit = 2 * 1024 * 1024;
inline constexpr std::chrono::milliseconds page_backlog_poll{2};

// Hands each line of the child's standard output to `handle_line`, reading on
// only while the pages keep up; at the end of output or at a read error runs
// `on_disconnect`, once standard error has been read to its end (or
// `stderr_settle` passed). Invalid UTF-8 also kills the child: it is no longer
// speaking the protocol.
asio::awaitable<void> stdout_reader(std::shared_ptr<AppServer> server, std::uint64_t generation,
                                    platform::runtime::LineReader reader,
                                    platform::runtime::ChildProcess::Killer killer, StderrDone::Receiver stderr_done);
// Keeps the last lines of standard error, up to its end or a read error. The
// reader it is given replaces invalid UTF-8: stopping at a stray byte would
// leave a harness that logs on blocked on a full pipe, or killed by a closed one.
asio::awaitable<void> stderr_reader(std::shared_ptr<AppServer> server, platform::runtime::LineReader reader,
                                    StderrDone::Sender done);

}  // namespace harness
