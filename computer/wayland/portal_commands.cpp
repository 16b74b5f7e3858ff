#include "computer/wayland/portal_commands.hpp"

#include <utility>

#include "computer/wayland/portal.hpp"
#include "computer/wayland/token.hpp"
#include "platform/command/off_the_io_threads.hpp"

namespace computer_wayland {
namespace {

using app::Args;
using app::CommandResult;
using app::Context;
using platform::webview::JsonText;

CommandResult nothing_or(tl::expected<void, std::string> done) {
  if (!done) return tl::unexpected(done.error());
  return JsonText{nullptr};
}

// The bodies take what they need as parameters, which live in the coroutine's
// frame; a capturing coroutine lambda's captures would die with the lambda.
asio::awaitable<CommandResult> status_body(SystemTools tools, Context context) {
  auto work = [tools] { return portal_status(tools); };
  auto found = co_await app::off_the_io_threads(context, std::move(work));
  co_return JsonText{to_json(found)};
}

asio::awaitable<CommandResult> allow_body(Args, Context context) {
  auto work = [] { return request_permission(); };
  auto done = co_await app::off_the_io_threads(context, std::move(work));
  co_return nothing_or(std::move(done));
}

asio::awaitable<CommandResult> forget_body(Args, Context) {
  forget_permission();
  co_return JsonText{nullptr};
}

asio::awaitable<CommandResult> install_body(SystemTools tools, Context context) {
  auto work = [tools] { return install_portal(tools); };
  auto done = co_await app::off_the_io_threads(context, std::move(work));
  co_return nothing_or(std::move(done));
}

}  // namespace

app::Commands portal_commands(SystemTools tools) {
  return {
      {"computer_portal_status",
       app::AsyncBody{[tools](Args, Context context) { return status_body(tools, std::move(context)); }}},
      {"computer_portal_allow", app::AsyncBody{allow_body}},
      {"computer_portal_forget", app::AsyncBody{forget_body}},
      {"computer_portal_install",
       app::AsyncBody{[tools](Args, Context context) { return install_body(tools, std::move(context)); }}},
  };
}

}  // namespace computer_wayland
