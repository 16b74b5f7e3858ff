#include "app/updater/commands.hpp"

#include <cstdlib>

#include "app/updater/download.hpp"
#include "app/updater/fetch.hpp"
#include "app/updater/install.hpp"
#include "app/updater/relaunch.hpp"
#include "platform/runtime/runtime.hpp"

namespace updater {

namespace {

using app::Args;
using app::CommandResult;
using app::Context;
using platform::json::Record;

// Blocking work on the pool when the application has one (always, outside tests).
template <class F>
asio::awaitable<std::invoke_result_t<F>> on_pool(const platform::webview::AppHandle& app, F work) {
  if (auto runtime = app.state<platform::runtime::Runtime>()) co_return co_await runtime->blocking(std::move(work));
  co_return work();
}

asio::awaitable<CommandResult> check(Args, Context context) {
  auto latest = co_await fetch_latest(context.app, release_source());
  if (!latest) co_return tl::unexpected(latest.error());
  co_return update_info(context.app.version(), *latest, install_blocker());
}

struct InstallingMark {
  std::atomic<bool>& flag;
  ~InstallingMark() { flag = false; }
};

asio::awaitable<CommandResult> install(Args, Context context) {
  auto state = context.app.state<UpdateState>();
  if (!state) co_return tl::unexpected(std::string{"the updater is not set up"});
  if (state->installing.exchange(true)) co_return tl::unexpected(std::string{"An update is already being installed."});
  InstallingMark mark{state->installing};

  if (auto blocker = install_blocker()) co_return tl::unexpected(*blocker);
  const Source source = release_source();
  auto latest = co_await fetch_latest(context.app, source);
  if (!latest) co_return tl::unexpected(latest.error());
  const Download* found = install_target(*latest);
  if (!found) co_return tl::unexpected(std::string{no_installer});
  const Download target = *found;

  auto folder = PrivateFolder::create(folder_prefix(normalise_version(latest->version)));
  if (!folder) co_return tl::unexpected(folder.error());
  DownloadOptions options;
  options.rule = source.rule;
  options.user_agent = user_agent(context.app);
  options.progress = [app = context.app](const Progress& progress) {
    Record payload = Record::object();
    payload["downloaded"] = progress.downloaded;
    payload["total"] = progress.total ? Record(*progress.total) : Record(nullptr);
    app.emit_to("main", "update-progress", payload);
  };
  auto file = co_await download(target.url, folder->path(), std::move(options));
  if (!file) co_return tl::unexpected(file.error());

  // A named callable: g++ 12 mishandles a capturing temporary inside a co_await.
  auto put_in_place = [file = *file, target]() -> tl::expected<void, std::string> {
    if (auto checked = check_download(file, target); !checked) return checked;
    return install_appimage(file.file);
  };
  auto installed = co_await on_pool(context.app, std::move(put_in_place));
  if (!installed) co_return tl::unexpected(installed.error());
  {
    std::lock_guard lock{state->mutex};
    state->pending.reset();
  }
  co_return Record("installed");
}

CommandResult relaunch(const Args&, const Context& context) {
  if (auto state = context.app.state<UpdateState>()) {
    std::lock_guard lock{state->mutex};
    state->pending.reset();
  }
  if (!install_blocker()) {
    auto runtime = context.app.state<platform::runtime::Runtime>();
    if (!runtime) return tl::unexpected(std::string{"the runtime is not set up"});
    if (auto started = start_new_version(runtime->executor(), std::getenv("APPIMAGE")); !started) {
      return tl::unexpected(started.error());
    }
    context.app.exit(0);
    return nullptr;
  }
  // Outside an AppImage the same executable starts again; the page goes with
  // this process, so the answer is never read.
  context.app.request_restart();
  context.app.exit(0);
  return nullptr;
}

}  // namespace

app::Commands updater_commands() {
  return {
      {"updater_check", app::AsyncBody{check}},
      {"updater_install", app::AsyncBody{install}},
      {"updater_relaunch", app::SyncBody{relaunch}},
  };
}

}  // namespace updater
