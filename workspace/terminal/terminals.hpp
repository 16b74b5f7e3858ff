// The registry of terminal sessions: each one the user's shell in a pseudo-
// terminal of its own, with a reader thread that feeds the emulator, keeps
// the newest output and streams it to the main window, and an exit waiter
// that reports the shell's end. Every method may be called from any thread;
// none of them waits on the shell (writes are queued, closing signals and
// returns). Drawing the terminal is the page's business, not this one's.
//
// Locks: the registry lock may be held while a session's output lock is taken,
// never the other way round; writes take only the session's writer lock.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <vector>

#include "platform/webview/app_handle.hpp"
#include "workspace/terminal/records.hpp"
#include "workspace/terminal/screen.hpp"
#include "workspace/terminal/stream.hpp"

namespace workspace::terminal {

using Clock = std::chrono::steady_clock;

struct Size {
  std::uint16_t rows;
  std::uint16_t cols;
};
inline constexpr Size default_size{30, 100};

// What the reader thread keeps of one terminal's output, under its output lock.
struct Output {
  Output(std::uint16_t rows, std::uint16_t cols) : screen(rows, cols), history(history_limit) {}
  Screen screen;
  History history;
  Clock::time_point last_output = Clock::now();
  std::uint64_t total = 0;  // every byte ever added to `history`
};

// The settle accessor: when the terminal last printed anything.
inline Clock::time_point last_output_of(const Output& output) { return output.last_output; }

class Terminals {
 public:
  explicit Terminals(platform::webview::AppHandle app);
  ~Terminals();
  Terminals(const Terminals&) = delete;
  Terminals& operator=(const Terminals&) = delete;

  // Starts the user's shell; no size means 30 rows by 100 columns.
  tl::expected<TerminalInfo, std::string> create(std::optional<std::string> cwd, std::optional<Size> size = {});
  tl::expected<void, std::string> write(std::uint32_t id, std::string_view data);
  // Bytes written to the terminal, typed or answers to its queries, that its
  // programs have not taken in yet.
  tl::expected<std::size_t, std::string> queued_input(std::uint32_t id);
  tl::expected<void, std::string> resize(std::uint32_t id, std::uint16_t rows, std::uint16_t cols);
  tl::expected<Replay, std::string> replay(std::uint32_t id);
  // Removes the terminal and hangs up its shell's process group; a shell, or
  // the job it showed in the foreground, still there about two seconds later
  // is killed with its group.
  tl::expected<void, std::string> close(std::uint32_t id);
  // At exit: hangs up every shell and foreground job, waits at most 500 ms in
  // all, kills the groups still there.
  void close_all();
  std::vector<TerminalInfo> list();

  // Read-back for the agent's tools.
  std::optional<std::uint32_t> pick(std::optional<std::uint32_t> id);
  tl::expected<bool, std::string> is_running(std::uint32_t id);
  tl::expected<std::string, std::string> read_text(std::uint32_t id, std::size_t lines);

  // Types a command line for the agent: Ctrl+U to clear what the user had
  // typed, 150 ms for the shell to take it, then the command and a carriage
  // return. (agent_input.cpp)
  asio::awaitable<tl::expected<void, std::string>> submit(std::uint32_t id, std::string command);
  // Waits until the terminal has printed nothing for 900 ms, or `limit` has
  // passed since the start (overrun by up to one 100 ms poll); it reads only
  // the last-output instant. (agent_input.cpp)
  asio::awaitable<tl::expected<void, std::string>> settle(std::uint32_t id, std::chrono::milliseconds limit);

  template <class F>
  auto with(std::uint32_t id, F&& f) -> tl::expected<std::invoke_result_t<F&, const Output&>, std::string> {
    using Value = std::invoke_result_t<F&, const Output&>;
    std::optional<Value> value;
    auto found = visit_output(id, [&](const Output& output) { value.emplace(f(output)); });
    if (!found) return tl::unexpected(found.error());
    return std::move(*value);
  }

  // How long `close` gives a hung-up shell before killing its groups.
  static constexpr auto close_grace = std::chrono::seconds{2};
  static constexpr auto close_all_grace = std::chrono::milliseconds{500};

  struct Shared;

 private:
  struct Session {
    std::string title;
    std::string cwd;
    std::shared_ptr<Shared> shared;
  };

  tl::expected<void, std::string> visit_output(std::uint32_t id, const std::function<void(const Output&)>& f);
  std::shared_ptr<Session> find_locked(std::uint32_t id) const;
  // The session's shared state, taken under the registry lock and kept after.
  tl::expected<std::shared_ptr<Shared>, std::string> shared_of(std::uint32_t id) const;

  platform::webview::AppHandle app_;
  mutable std::mutex lock_;
  std::map<std::uint32_t, std::shared_ptr<Session>> sessions_;
  std::atomic<std::uint32_t> next_id_{1};
};

// The text of the error for an id that is not in the registry.
std::string no_terminal(std::uint32_t id);

// Refuses a command line the agent wants typed that would not be one line.
tl::expected<void, std::string> check_command(std::string_view command);

// The title of a shell: its file stem (/bin/bash gives bash), else the whole path.
std::string shell_title(std::string_view shell);

}  // namespace workspace::terminal
