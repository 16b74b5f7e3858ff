// Signing in and out through the harness's own `login` and `logout`
// subcommands, and the slot that lets the page cancel a running sign-in. A
// success restarts the harness so its app-server picks up the credentials.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <utility>

#include "harness/app_server.hpp"
#include "platform/runtime/sync.hpp"

namespace harness {

// The running sign-in's cancel handle. The setup step creates one, empty:
// `app.manage(std::make_shared<harness::LoginControl>())`.
class LoginControl {
 public:
  using Cancel = platform::runtime::Oneshot<bool>;

  // Puts a new sign-in's handle in the slot; an older one is dropped, which
  // ends that sign-in as cancelled. Gives the ticket that `finish` needs.
  std::pair<std::uint64_t, Cancel::Receiver> begin(const asio::any_io_executor& executor);
  // Empties the slot, but only while it still holds this sign-in's own handle.
  void finish(std::uint64_t ticket);
  // Fires the running sign-in's handle, if any.
  void cancel();

 private:
  std::mutex lock_;
  std::uint64_t next_ticket_ = 0;
  std::optional<std::pair<std::uint64_t, Cancel::Sender>> slot_;
};

inline constexpr std::chrono::seconds login_limit{600};

asio::awaitable<tl::expected<void, std::string>> login(platform::webview::AppHandle app,
                                                       std::shared_ptr<AppServer> server,
                                                       std::shared_ptr<LoginControl> control,
                                                       std::chrono::milliseconds limit = login_limit);
asio::awaitable<tl::expected<void, std::string>> logout(platform::webview::AppHandle app,
                                                        std::shared_ptr<AppServer> server);

// The first word of a line that is a web address and not the harness's own
// loopback callback, or nothing.
std::optional<std::string> login_url_in(std::string_view line);

}  // namespace harness
