#include "workspace/bridge/workspace.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/json/json.hpp"
#include "platform/os/os.hpp"

namespace workspace {

using platform::json::Json;
using platform::json::Record;

Json text_result(std::string_view text, bool is_error) {
  return Json{{"content", Json::array({Json{{"text", text}, {"type", "text"}}})}, {"isError", is_error}};
}

tl::expected<std::shared_ptr<Workspace>, std::string> Workspace::bind(platform::webview::AppHandle app,
                                                                      asio::any_io_executor executor) {
  asio::ip::tcp::acceptor listener{executor};
  const asio::ip::tcp::endpoint loopback{asio::ip::address_v4::loopback(), 0};
  std::error_code error;
  // Shells and other children must never inherit the bridge: the descriptor is
  // close-on-exec from its first instant, so a fork on another thread cannot
  // catch it in between.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    error = std::error_code{errno, std::system_category()};
  } else {
    listener.assign(loopback.protocol(), fd, error);
    if (error) ::close(fd);
  }
  if (!error) listener.bind(loopback, error);
  if (!error) listener.listen(asio::socket_base::max_listen_connections, error);
  if (!error) listener.non_blocking(true, error);
  asio::ip::tcp::endpoint local;
  if (!error) local = listener.local_endpoint(error);
  if (error) return tl::unexpected(error.message());
  return std::shared_ptr<Workspace>(new Workspace(std::move(app), std::move(listener), local.port(), platform::os::random_uuid()));
}

Workspace::Workspace(platform::webview::AppHandle app, asio::ip::tcp::acceptor listener, unsigned short port,
                     std::string token)
    : app_(std::move(app)), listener_(std::move(listener)), port_(port), token_(std::move(token)) {}

std::vector<std::pair<std::string, std::string>> Workspace::env() const {
  return {{"BRIVANE_WORKSPACE_BRIDGE", "127.0.0.1:" + std::to_string(port_)}, {"BRIVANE_WORKSPACE_TOKEN", token_}};
}

FilesView Workspace::files() const {
  std::lock_guard lock{files_lock_};
  return files_;
}

void Workspace::set_files(FilesView view) {
  std::lock_guard lock{files_lock_};
  files_ = std::move(view);
}

std::optional<asio::ip::tcp::acceptor> Workspace::take_listener() {
  auto listener = std::move(listener_);
  listener_.reset();
  return listener;
}

tl::expected<std::string, std::string> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return tl::unexpected(error.message());
  return platform::text::lossy_utf8(path.native());
}

}  // namespace workspace
