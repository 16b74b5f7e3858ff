#include "app/setup.hpp"

#include "harness/app_server.hpp"
#include "harness/boot.hpp"
#include "workspace/bridge/workspace.hpp"
#include "workspace/terminal/terminals.hpp"

namespace app {

using platform::webview::AppHandle;

tl::expected<void, std::string> setup(const AppHandle& app, const std::shared_ptr<platform::runtime::Runtime>& runtime) {
  app.manage(runtime);

  auto server = harness::AppServer::create(app, runtime->executor());
  app.manage(server);

  auto workspace = workspace::Workspace::bind(app, runtime->executor());
  if (!workspace) return tl::unexpected(workspace.error());
  app.manage(*workspace);

  app.manage(std::make_shared<workspace::terminal::Terminals>(app));

  // Read on every harness start, so a later start sees the same bridge.
  auto hooks = std::make_shared<harness::BootHooks>();
  hooks->workspace_env = [workspace = *workspace] { return workspace->env(); };
  app.manage(hooks);

  runtime->spawn("boot", harness::boot(app, server));
  return {};
}

void tidy_up_at_exit(const AppHandle& app) {
  if (auto terminals = app.state<workspace::terminal::Terminals>()) terminals->close_all();
  if (auto server = app.state<harness::AppServer>()) server->kill_now();
}

}  // namespace app
