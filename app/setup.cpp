#include "app/setup.hpp"

#include "app/updater/commands.hpp"
#include "automations/scheduler.hpp"
#include "frontend/native/overlay.hpp"
#include "harness/app_server.hpp"
#include "harness/boot.hpp"
#include "harness/login.hpp"
#include "workspace/bridge/workspace.hpp"
#include "workspace/browser/browser.hpp"
#include "workspace/terminal/terminals.hpp"

namespace app {

using platform::webview::AppHandle;

tl::expected<void, std::string> setup(const AppHandle& app, const std::shared_ptr<platform::runtime::Runtime>& runtime) {
  app.manage(runtime);

  auto server = harness::AppServer::create(app, runtime->executor());
  auto scheduler = scheduler::Scheduler::create(app, server);
  app.manage(server);
  app.manage(scheduler);
  app.manage(std::make_shared<harness::LoginControl>());
  app.manage(std::make_shared<overlay::HitRects>());
  app.manage(std::make_shared<overlay::FirstShow>());
  app.manage(std::make_shared<updater::UpdateState>());

  auto workspace = workspace::Workspace::bind(app, runtime->executor());
  if (!workspace) return tl::unexpected(workspace.error());
  if (auto listener = (*workspace)->take_listener()) workspace::Workspace::spawn(*workspace, std::move(*listener));
  app.manage(*workspace);

  app.manage(std::make_shared<workspace::terminal::Terminals>(app));
  app.manage(workspace::browser::Browser::create(app, runtime->executor()));

  // Read on every harness start: each start gets the same bridge, and the
  // scheduler settles the runs a lost or restarted harness cut short.
  auto hooks = std::make_shared<harness::BootHooks>();
  hooks->workspace_env = [workspace = *workspace] { return workspace->env(); };
  hooks->on_server_lost = [scheduler] { scheduler->on_server_lost(); };
  hooks->reconcile = [scheduler] { scheduler->reconcile(); };
  app.manage(hooks);

  // Before the first start, so the scheduler hears every notification.
  scheduler->spawn();
  runtime->spawn("boot", harness::boot(app, server));
  return {};
}

void tidy_up_at_exit(const AppHandle& app) {
  if (auto terminals = app.state<workspace::terminal::Terminals>()) terminals->close_all();
  if (auto server = app.state<harness::AppServer>()) server->kill_now();
}

}  // namespace app
