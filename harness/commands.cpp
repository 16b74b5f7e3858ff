#include "harness/commands.hpp"

#include "app/settings.hpp"
#include "harness/app_server.hpp"
#include "harness/boot.hpp"
#include "harness/account_commands.hpp"
#include "harness/installer.hpp"
#include "harness/thread_commands.hpp"

namespace harness {

namespace {

using app::Args;
using app::CommandResult;
using app::Context;

std::shared_ptr<AppServer> server_of(const Context& context) { return context.app.state<AppServer>(); }

asio::awaitable<CommandResult> rpc(Args args, Context context) {
  auto method = args.get<std::string>("method");
  if (!method) co_return tl::unexpected(method.error());
  auto params = args.get<Json>("params");
  if (!params) co_return tl::unexpected(params.error());
  auto server = server_of(context);
  if (!server) co_return tl::unexpected(std::string{not_running});
  // No time limit: only the child's end, a restart or the exit ends the wait.
  auto result = co_await server->request(std::move(*method), std::move(*params));
  if (!result) co_return tl::unexpected(std::move(result.error()));
  co_return platform::webview::JsonText{*result};
}

asio::awaitable<CommandResult> rpc_respond(Args args, Context context) {
  auto id = args.get<Json>("id");
  if (!id) co_return tl::unexpected(id.error());
  auto result = args.get<Json>("result");
  if (!result) co_return tl::unexpected(result.error());
  auto server = server_of(context);
  if (!server) co_return tl::unexpected(std::string{not_running});
  auto written = co_await server->respond(std::move(*id), std::move(*result));
  if (!written) co_return tl::unexpected(std::move(written.error()));
  co_return nullptr;
}

asio::awaitable<CommandResult> rpc_respond_error(Args args, Context context) {
  auto id = args.get<Json>("id");
  if (!id) co_return tl::unexpected(id.error());
  auto code = args.get<std::int64_t>("code");
  if (!code) co_return tl::unexpected(code.error());
  auto message = args.get<std::string>("message");
  if (!message) co_return tl::unexpected(message.error());
  auto server = server_of(context);
  if (!server) co_return tl::unexpected(std::string{not_running});
  auto written = co_await server->respond_error(std::move(*id), *code, std::move(*message));
  if (!written) co_return tl::unexpected(std::move(written.error()));
  co_return nullptr;
}

asio::awaitable<CommandResult> restart_server(Args, Context context) {
  // Always succeeds: the outcome shows as the status.
  if (auto server = server_of(context)) co_await boot(context.app, server);
  co_return nullptr;
}

CommandResult server_status(const Args&, const Context& context) {
  auto server = server_of(context);
  if (!server) return platform::webview::JsonText{ServerStatus::starting().to_json()};
  return platform::webview::JsonText{server->status().to_json()};
}

asio::awaitable<CommandResult> set_brivane_path(Args args, Context context) {
  auto path = args.get<std::string>("path");
  if (!path) co_return tl::unexpected(path.error());
  // Stored exactly as given: no trimming, no test that it exists.
  auto written = app::write_settings(context.app, app::Settings{std::move(*path)});
  if (!written) co_return tl::unexpected(std::move(written.error()));
  if (auto server = server_of(context)) co_await boot(context.app, server);
  co_return nullptr;
}

}  // namespace

app::Commands harness_commands() {
  app::Commands rows{
      {"rpc", app::AsyncBody{rpc}},
      {"rpc_respond", app::AsyncBody{rpc_respond}},
      {"rpc_respond_error", app::AsyncBody{rpc_respond_error}},
      {"server_status", app::SyncBody{server_status}},
      {"restart_server", app::AsyncBody{restart_server}},
      {"set_brivane_path", app::AsyncBody{set_brivane_path}},
  };
  for (auto* more : {&thread_commands, &account_commands, &install_commands}) {
    for (auto& row : more()) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace harness
