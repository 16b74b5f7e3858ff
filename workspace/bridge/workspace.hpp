// The workspace bridge's shared state: the loopback listener's address and the
// run's token, the switch for the agent's workspace tools and the file
// explorer's view. One per run of the desktop application, created by the setup
// step; thread-safe (the flag is atomic, the view has its own lock). Accepting
// connections and dispatching tool calls live beside it, not here.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <tl/expected.hpp>

#include "app/command.hpp"
#include "platform/webview/app_handle.hpp"

namespace workspace {

struct FilesView {
  std::optional<std::string> root;
  std::optional<std::string> selected;
};

// {"content":[{"text":text,"type":"text"}],"isError":is_error}
platform::json::Json text_result(std::string_view text, bool is_error);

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

 private:
  Workspace(platform::webview::AppHandle app, asio::ip::tcp::acceptor listener, unsigned short port, std::string token);

  platform::webview::AppHandle app_;
  std::optional<asio::ip::tcp::acceptor> listener_;
  unsigned short port_ = 0;
  std::string token_;
  std::atomic<bool> enabled_{false};
  mutable std::mutex files_lock_;
  FilesView files_;
};

// The running executable's path as text (invalid UTF-8 replaced), or the
// operating system's error text.
tl::expected<std::string, std::string> executable_path();

// The page's {root, selected} object; both members may be missing or null.
tl::expected<FilesView, std::string> from_json(const platform::json::Json& value, app::Decode<FilesView>);

// `workspace_info`, `workspace_set_enabled`, `workspace_files_view`.
app::Commands workspace_commands();

}  // namespace workspace
