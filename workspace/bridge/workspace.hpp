// The workspace bridge's shared state: the loopback listener's address and the
// run's token, the switch for the agent's workspace tools, the file explorer's
// view, the approvals waiting for the user and the kinds of action the user
// allowed for the rest of the run. One per run of the desktop application,
// created by the setup step; thread-safe (the flag is atomic, the view, the
// waiting approvals and the allowed keys each have a lock of their own, never
// held while emitting or waiting). Its members are defined beside it: the
// connections and the dispatch in bridge.cpp and dispatch.cpp, the approvals in
// approvals.cpp, the terminal and file tools in terminal_tools.cpp.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <tl/expected.hpp>

#include "platform/command/command.hpp"
#include "platform/runtime/sync.hpp"
#include "platform/webview/app_handle.hpp"
#include "workspace/bridge/approvals.hpp"
#include "workspace/bridge/tool_args.hpp"  // resolve_path

namespace workspace::terminal {
class Terminals;
}

namespace workspace {

struct FilesView {
  std::optional<std::string> root;
  std::optional<std::string> selected;
};

// {"content":[{"text":text,"type":"text"}],"isError":is_error}
platform::json::Json text_result(std::string_view text, bool is_error);

// A finished tool result, or the failure text the bridge wraps as an error result.
using ToolOutcome = tl::expected<platform::json::Json, std::string>;

class Workspace {
 public:
  // Binds 127.0.0.1 with a port the system picks and makes a fresh token. The
  // error text is the operating system's.
  static tl::expected<std::shared_ptr<Workspace>, std::string> bind(platform::webview::AppHandle app,
                                                                    asio::any_io_executor executor);

  // ("BRIVANE_WORKSPACE_BRIDGE", "127.0.0.1:<port>"), ("BRIVANE_WORKSPACE_TOKEN", token)
  std::vector<std::pair<std::string, std::string>> env() const;

  const std::string& token() const noexcept { return token_; }
  unsigned short port() const noexcept { return port_; }

  bool enabled() const noexcept { return enabled_.load(); }
  void set_enabled(bool on) noexcept { enabled_.store(on); }

  FilesView files() const;
  void set_files(FilesView view);

  // The listener, handed once to the accept loop.
  std::optional<asio::ip::tcp::acceptor> take_listener();

  const platform::webview::AppHandle& app() const noexcept { return app_; }

  // The bridge: the accept loop as a task of the runtime, returning at once,
  // and one accepted connection (one request, one reply).
  static void spawn(std::shared_ptr<Workspace> workspace, asio::ip::tcp::acceptor listener);
  static asio::awaitable<void> serve(std::shared_ptr<Workspace> workspace, asio::ip::tcp::socket connection);

  // Runs one workspace tool by its exact name; "Unknown tool `{tool}`." for
  // any other. Runs in the task of the connection that carries the call.
  asio::awaitable<ToolOutcome> call(std::string tool, platform::json::Json args);

  // Asks the user with a card in the main window and waits up to 120 s for
  // the answer; a kind of action allowed for the run passes without asking.
  // The error is the refusal text for the agent.
  asio::awaitable<tl::expected<void, std::string>> gate(Approval approval);
  // Delivers the page's answer; an id that is not waiting is ignored.
  void decide(const std::string& id, Decision decision);
  // Tests shorten the 120 s.
  void set_approval_limit(std::chrono::steady_clock::duration limit) noexcept { approval_limit_ = limit; }

  // The terminal registry from the state store (a missing one is a bug that
  // stops the program).
  std::shared_ptr<terminal::Terminals> terminals() const;

  // Terminal and file tools.
  std::optional<std::uint32_t> terminal_pick(const platform::json::Json& args) const;
  tl::expected<std::uint32_t, std::string> terminal_id(const platform::json::Json& args) const;
  asio::awaitable<ToolOutcome> terminal_list(platform::json::Json args);
  asio::awaitable<ToolOutcome> terminal_read(platform::json::Json args);
  asio::awaitable<ToolOutcome> terminal_run(platform::json::Json args);
  asio::awaitable<ToolOutcome> terminal_interrupt(platform::json::Json args);
  asio::awaitable<ToolOutcome> files_open(platform::json::Json args);
  asio::awaitable<ToolOutcome> files_current(platform::json::Json args);

  // Browser tools (browser_tools.cpp).
  asio::awaitable<ToolOutcome> browser_navigate(platform::json::Json args);
  asio::awaitable<ToolOutcome> browser_read(platform::json::Json args);
  asio::awaitable<ToolOutcome> browser_screenshot(platform::json::Json args);
  asio::awaitable<ToolOutcome> browser_click(platform::json::Json args);
  asio::awaitable<ToolOutcome> browser_type(platform::json::Json args);
  asio::awaitable<ToolOutcome> browser_press(platform::json::Json args);
  asio::awaitable<ToolOutcome> browser_scroll(platform::json::Json args);

  // "workspace-open" {"pane", "path"} to the main window: the page brings
  // that pane of its dock forward and, given a path, selects the file.
  void open_pane(std::string_view pane, std::optional<std::string> path) const;
  void set_files_view(FilesView view) { set_files(std::move(view)); }

 private:
  Workspace(platform::webview::AppHandle app, asio::ip::tcp::acceptor listener, unsigned short port, std::string token);

  platform::webview::AppHandle app_;
  std::optional<asio::ip::tcp::acceptor> listener_;
  unsigned short port_ = 0;
  std::string token_;
  std::atomic<bool> enabled_{false};
  mutable std::mutex files_lock_;
  FilesView files_;
  std::mutex pending_lock_;
  std::map<std::string, platform::runtime::Oneshot<Decision>::Sender> pending_;
  std::mutex session_lock_;
  std::set<std::string> session_;
  std::chrono::steady_clock::duration approval_limit_ = std::chrono::seconds{120};
};

// The running executable's path as text (invalid UTF-8 replaced), or the
// operating system's error text.
tl::expected<std::string, std::string> executable_path();

// The page's {root, selected} object; both members may be missing or null.
tl::expected<FilesView, std::string> from_json(const platform::json::Json& value, app::Decode<FilesView>);

// `workspace_info`, `workspace_set_enabled`, `workspace_files_view`, `workspace_decide`.
app::Commands workspace_commands();

}  // namespace workspace
