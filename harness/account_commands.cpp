#include "harness/account_commands.hpp"

#include "harness/account.hpp"
#include "harness/app_server.hpp"
#include "harness/login.hpp"

namespace harness {

namespace {

using app::Args;
using app::CommandResult;
using app::Context;

asio::awaitable<CommandResult> account_info(Args, Context context) {
  auto server = context.app.state<AppServer>();
  std::optional<std::string> home;
  if (server) home = server->home();
  // The task is made outside the co_await: g++ 12 destroyed the argument's
  // copy twice when the call stood inside it (a double free in the app).
  auto task = account::account_info(context.app, std::move(home));
  auto info = co_await std::move(task);
  if (!info) co_return tl::unexpected(std::move(info.error()));
  co_return platform::webview::JsonText{info->to_json()};
}

asio::awaitable<CommandResult> account_login(Args, Context context) {
  auto server = context.app.state<AppServer>();
  auto control = context.app.state<LoginControl>();
  if (!server || !control) co_return tl::unexpected(std::string{not_running});
  auto done = co_await login(context.app, server, control);
  if (!done) co_return tl::unexpected(std::move(done.error()));
  co_return nullptr;
}

CommandResult account_login_cancel(const Args&, const Context& context) {
  if (auto control = context.app.state<LoginControl>()) control->cancel();
  return nullptr;
}

asio::awaitable<CommandResult> account_logout(Args, Context context) {
  auto server = context.app.state<AppServer>();
  if (!server) co_return tl::unexpected(std::string{not_running});
  auto done = co_await logout(context.app, server);
  if (!done) co_return tl::unexpected(std::move(done.error()));
  co_return nullptr;
}

}  // namespace

app::Commands account_commands() {
  return {
      {"account_info", app::AsyncBody{account_info}},
      {"account_login", app::AsyncBody{account_login}},
      {"account_login_cancel", app::SyncBody{account_login_cancel}},
      {"account_logout", app::AsyncBody{account_logout}},
  };
}

}  // namespace harness
