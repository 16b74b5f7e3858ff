// The agent's terminal and file tools: the desktop side of terminal_list,
// terminal_read, terminal_run, terminal_interrupt, files_open and files_current.
#include <cstdio>
#include <cstdlib>

#include "workspace/bridge/tool_args.hpp"
#include "workspace/bridge/workspace.hpp"
#include "workspace/terminal/terminals.hpp"

namespace workspace {

using platform::json::Json;
using platform::json::Record;

namespace {

constexpr std::size_t run_reply_lines = 80;

using tool_args::member;

std::string pretty(const Record& value) {
  return value.dump(2, ' ', false, Record::error_handler_t::replace);
}

}  // namespace

std::shared_ptr<terminal::Terminals> Workspace::terminals() const {
  auto terminals = app_.state<terminal::Terminals>();
  if (!terminals) {
    std::fputs("workspace: the state store holds no workspace::terminal::Terminals\n", stderr);
    std::abort();
  }
  return terminals;
}

std::optional<std::uint32_t> Workspace::terminal_pick(const Json& args) const {
  return terminals()->pick(tool_args::terminal(args));
}

tl::expected<std::uint32_t, std::string> Workspace::terminal_id(const Json& args) const {
  auto id = terminal_pick(args);
  if (!id) return tl::unexpected(std::string{"No terminal is open."});
  return *id;
}

void Workspace::open_pane(std::string_view pane, std::optional<std::string> path) const {
  Record payload{{"pane", pane}, {"path", nullptr}};
  if (path) payload["path"] = std::move(*path);
  app_.emit_to("main", "workspace-open", payload);
}

asio::awaitable<ToolOutcome> Workspace::terminal_list(Json) {
  Record list = Record::array();
  for (const auto& info : terminals()->list()) list.push_back(terminal::to_record(info));
  co_return text_result(pretty(list), false);
}

asio::awaitable<ToolOutcome> Workspace::terminal_read(Json args) {
  auto id = terminal_id(args);
  if (!id) co_return tl::unexpected(id.error());
  auto text = terminals()->read_text(*id, tool_args::lines(args));
  if (!text) co_return tl::unexpected(text.error());
  co_return text_result(*text, false);
}

asio::awaitable<ToolOutcome> Workspace::terminal_run(Json args) {
  const Json& command_value = member(args, "command");
  if (!command_value.is_string()) co_return tl::unexpected(std::string{"`command` must be a string."});
  auto command = command_value.get<std::string>();
  if (auto checked = terminal::check_command(command); !checked) co_return tl::unexpected(checked.error());

  auto terminals = this->terminals();
  auto target = terminal_pick(args);
  if (target) {
    auto running = terminals->is_running(*target);
    if (!running) co_return tl::unexpected(running.error());
    if (!*running) co_return tl::unexpected("Terminal " + std::to_string(*target) + " has exited.");
  }

  if (auto allowed = co_await gate(terminal_approval(target, command)); !allowed)
    co_return tl::unexpected(allowed.error());

  if (!target) {
    auto created = terminals->create(files().root);
    if (!created) co_return tl::unexpected(created.error());
    target = created->id;
  }
  open_pane("terminal", std::nullopt);

  if (auto sent = co_await terminals->submit(*target, std::move(command)); !sent)
    co_return tl::unexpected(sent.error());

  if (auto settled = co_await terminals->settle(*target, tool_args::wait(args)); !settled)
    co_return tl::unexpected(settled.error());

  auto text = terminals->read_text(*target, run_reply_lines);
  if (!text) co_return tl::unexpected(text.error());
  co_return text_result(
      "Sent to terminal " + std::to_string(*target) + ". It may still be running; use terminal_read to check.\n\n" + *text,
      false);
}

asio::awaitable<ToolOutcome> Workspace::terminal_interrupt(Json args) {
  auto id = terminal_id(args);
  if (!id) co_return tl::unexpected(id.error());
  if (auto allowed = co_await gate(terminal_approval(*id, "Ctrl+C")); !allowed) co_return tl::unexpected(allowed.error());
  if (auto sent = terminals()->write(*id, "\x03"); !sent) co_return tl::unexpected(sent.error());
  co_return text_result("Sent Ctrl+C.", false);
}

asio::awaitable<ToolOutcome> Workspace::files_open(Json args) {
  const Json& path = member(args, "path");
  if (!path.is_string()) co_return tl::unexpected(std::string{"`path` must be a string."});
  open_pane("files", resolve_path(files().root, path.get<std::string>()));
  co_return text_result("Showing it in the file explorer.", false);
}

asio::awaitable<ToolOutcome> Workspace::files_current(Json) {
  const auto view = files();
  Record current{{"root", nullptr}, {"selected", nullptr}};
  if (view.root) current["root"] = *view.root;
  if (view.selected) current["selected"] = *view.selected;
  co_return text_result(platform::json::dump(current), false);
}

}  // namespace workspace
