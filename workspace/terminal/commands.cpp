#include "workspace/terminal/commands.hpp"

#include "workspace/terminal/terminals.hpp"

namespace workspace::terminal {
namespace {

using app::Args;
using app::CommandResult;
using app::Context;
using platform::webview::JsonText;

tl::expected<std::shared_ptr<Terminals>, std::string> registry(const Context& ctx) {
  auto terminals = ctx.app.state<Terminals>();
  // The setup step puts the registry in place before any page can call.
  if (!terminals) return tl::unexpected(std::string{"the terminals are not set up"});
  return terminals;
}

CommandResult create(const Args& args, const Context& ctx) {
  auto cwd = args.get<std::optional<std::string>>("cwd");
  if (!cwd) return tl::unexpected(cwd.error());
  auto rows = args.get<std::uint16_t>("rows");
  if (!rows) return tl::unexpected(rows.error());
  auto cols = args.get<std::uint16_t>("cols");
  if (!cols) return tl::unexpected(cols.error());
  auto terminals = registry(ctx);
  if (!terminals) return tl::unexpected(terminals.error());
  auto info = (*terminals)->create(std::move(*cwd), Size{*rows, *cols});
  if (!info) return tl::unexpected(info.error());
  return JsonText{to_record(*info)};
}

CommandResult list(const Args&, const Context& ctx) {
  auto terminals = registry(ctx);
  if (!terminals) return tl::unexpected(terminals.error());
  platform::json::Record out = platform::json::Record::array();
  for (const auto& info : (*terminals)->list()) out.push_back(to_record(info));
  return JsonText{out};
}

CommandResult write(const Args& args, const Context& ctx) {
  auto id = args.get<std::uint32_t>("id");
  if (!id) return tl::unexpected(id.error());
  auto data = args.get<std::string>("data");
  if (!data) return tl::unexpected(data.error());
  auto terminals = registry(ctx);
  if (!terminals) return tl::unexpected(terminals.error());
  auto written = (*terminals)->write(*id, *data);
  if (!written) return tl::unexpected(written.error());
  return JsonText{nullptr};
}

CommandResult resize(const Args& args, const Context& ctx) {
  auto id = args.get<std::uint32_t>("id");
  if (!id) return tl::unexpected(id.error());
  auto rows = args.get<std::uint16_t>("rows");
  if (!rows) return tl::unexpected(rows.error());
  auto cols = args.get<std::uint16_t>("cols");
  if (!cols) return tl::unexpected(cols.error());
  auto terminals = registry(ctx);
  if (!terminals) return tl::unexpected(terminals.error());
  auto resized = (*terminals)->resize(*id, *rows, *cols);
  if (!resized) return tl::unexpected(resized.error());
  return JsonText{nullptr};
}

CommandResult replay(const Args& args, const Context& ctx) {
  auto id = args.get<std::uint32_t>("id");
  if (!id) return tl::unexpected(id.error());
  auto terminals = registry(ctx);
  if (!terminals) return tl::unexpected(terminals.error());
  auto replayed = (*terminals)->replay(*id);
  if (!replayed) return tl::unexpected(replayed.error());
  return JsonText{to_record(*replayed)};
}

CommandResult close(const Args& args, const Context& ctx) {
  auto id = args.get<std::uint32_t>("id");
  if (!id) return tl::unexpected(id.error());
  auto terminals = registry(ctx);
  if (!terminals) return tl::unexpected(terminals.error());
  auto closed = (*terminals)->close(*id);
  if (!closed) return tl::unexpected(closed.error());
  return JsonText{nullptr};
}

}  // namespace

app::Commands terminal_commands() {
  return {
      {"terminal_create", app::SyncBody{create}},
      {"terminal_list", app::SyncBody{list}},
      {"terminal_write", app::SyncBody{write}},
      {"terminal_resize", app::SyncBody{resize}},
      {"terminal_replay", app::SyncBody{replay}},
      {"terminal_close", app::SyncBody{close}},
  };
}

}  // namespace workspace::terminal
