#include "workspace/bridge/files_commands.hpp"

#include <utility>

#include "platform/command/off_the_io_threads.hpp"
#include "workspace/bridge/files.hpp"
#include "workspace/bridge/git.hpp"

namespace workspace {

namespace {

using app::Args;
using app::CommandResult;
using app::Context;
using platform::webview::JsonText;

using app::off_the_io_threads;

asio::awaitable<CommandResult> fs_list(Args args, Context context) {
  auto path = args.get<std::string>("path");
  if (!path) co_return tl::unexpected(path.error());
  auto work = [path = std::move(*path)] { return files::list(path); };
  auto entries = co_await off_the_io_threads(context, std::move(work));
  if (!entries) co_return tl::unexpected(entries.error());
  co_return JsonText{files::to_json(*entries)};
}

asio::awaitable<CommandResult> fs_preview(Args args, Context context) {
  auto path = args.get<std::string>("path");
  if (!path) co_return tl::unexpected(path.error());
  auto work = [path = std::move(*path)] { return files::preview(path); };
  auto preview = co_await off_the_io_threads(context, std::move(work));
  if (!preview) co_return tl::unexpected(preview.error());
  co_return JsonText{files::to_json(*preview)};
}

asio::awaitable<CommandResult> fs_find(Args args, Context context) {
  auto root = args.get<std::string>("root");
  if (!root) co_return tl::unexpected(root.error());
  auto names = args.get<std::vector<std::string>>("names");
  if (!names) co_return tl::unexpected(names.error());
  auto work = [root = std::move(*root), names = std::move(*names)] { return files::find(root, names); };
  auto found = co_await off_the_io_threads(context, std::move(work));
  co_return JsonText{files::to_json(found)};
}

asio::awaitable<CommandResult> git_working_tree(Args args, Context) {
  auto cwd = args.get<std::string>("cwd");
  if (!cwd) co_return tl::unexpected(cwd.error());
  auto tree = co_await git::working_tree(std::move(*cwd));
  if (!tree) co_return tl::unexpected(tree.error());
  co_return JsonText{git::to_json(*tree)};
}

}  // namespace

app::Commands file_commands() {
  return {
      {"fs_list", app::AsyncBody{fs_list}},
      {"fs_preview", app::AsyncBody{fs_preview}},
      {"fs_find", app::AsyncBody{fs_find}},
      {"git_working_tree", app::AsyncBody{git_working_tree}},
  };
}

}  // namespace workspace
