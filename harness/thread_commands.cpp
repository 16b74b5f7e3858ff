#include "harness/thread_commands.hpp"

#include "harness/app_server.hpp"
#include "harness/title.hpp"
#include "harness/trace.hpp"

namespace harness {

namespace {

using app::Args;
using app::CommandResult;
using app::Context;

CommandResult thread_trace(const Args& args, const Context& context) {
  auto path = args.get<std::string>("path");
  if (!path) return tl::unexpected(path.error());
  auto server = context.app.state<AppServer>();
  auto traces = trace::thread_trace(server ? server->home() : std::nullopt, *path);
  if (!traces) return tl::unexpected(std::move(traces.error()));
  return platform::webview::JsonText{trace::to_json(*traces)};
}

asio::awaitable<CommandResult> thread_generate_title(Args args, Context context) {
  auto thread_id = args.get<std::string>("threadId");
  if (!thread_id) co_return tl::unexpected(thread_id.error());
  auto text = args.get<std::string>("text");
  if (!text) co_return tl::unexpected(text.error());
  auto model = args.get<std::optional<std::string>>("model");
  if (!model) co_return tl::unexpected(model.error());
  auto effort = args.get<std::optional<std::string>>("effort");
  if (!effort) co_return tl::unexpected(effort.error());
  auto server = context.app.state<AppServer>();
  if (!server) co_return tl::unexpected(std::string{not_running});
  auto named = co_await title::generate(server, std::move(*thread_id), std::move(*text), std::move(*model),
                                        std::move(*effort));
  if (!named) co_return tl::unexpected(std::move(named.error()));
  co_return nullptr;
}

}  // namespace

app::Commands thread_commands() {
  return {
      {"thread_trace", app::SyncBody{thread_trace}},
      {"thread_generate_title", app::AsyncBody{thread_generate_title}},
  };
}

}  // namespace harness
