#include "workspace/bridge/workspace.hpp"

namespace workspace {

using platform::json::Record;

namespace {

app::CommandResult workspace_info(const app::Args&, const app::Context&) {
  auto exe = executable_path();
  if (!exe) return tl::unexpected(exe.error());
  return Record{{"exe", *exe},
                {"flag", "--workspace-mcp"},
                {"env", Record::array({"BRIVANE_WORKSPACE_BRIDGE", "BRIVANE_WORKSPACE_TOKEN"})}};
}

app::CommandResult workspace_set_enabled(const app::Args& args, const app::Context& context) {
  auto enabled = args.get<bool>("enabled");
  if (!enabled) return tl::unexpected(enabled.error());
  context.app.state<Workspace>()->set_enabled(*enabled);
  return nullptr;
}

}  // namespace

tl::expected<FilesView, std::string> from_json(const platform::json::Json& value, app::Decode<FilesView>) {
  if (!value.is_object()) return tl::unexpected("invalid type: " + app::detail::describe(value) + ", expected struct FilesView");
  FilesView view;
  for (auto [key, member] : {std::pair{"root", &view.root}, std::pair{"selected", &view.selected}}) {
    auto found = value.find(key);
    if (found == value.end()) continue;
    auto decoded = app::decode<std::optional<std::string>>(*found);
    if (!decoded) return tl::unexpected(decoded.error());
    *member = std::move(*decoded);
  }
  return view;
}

namespace {

app::CommandResult workspace_files_view(const app::Args& args, const app::Context& context) {
  auto view = args.get<FilesView>("view");
  if (!view) return tl::unexpected(view.error());
  context.app.state<Workspace>()->set_files(std::move(*view));
  return nullptr;
}

}  // namespace

namespace {

app::CommandResult workspace_decide(const app::Args& args, const app::Context& context) {
  auto id = args.get<std::string>("id");
  if (!id) return tl::unexpected(id.error());
  auto decision = args.get<Decision>("decision");
  if (!decision) return tl::unexpected(decision.error());
  context.app.state<Workspace>()->decide(*id, *decision);
  return nullptr;
}

}  // namespace

app::Commands workspace_commands() {
  return {
      {"workspace_decide", app::SyncBody{workspace_decide}},
      {"workspace_info", app::SyncBody{workspace_info}},
      {"workspace_set_enabled", app::SyncBody{workspace_set_enabled}},
      {"workspace_files_view", app::SyncBody{workspace_files_view}},
  };
}

}  // namespace workspace
