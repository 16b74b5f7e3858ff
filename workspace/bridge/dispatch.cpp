// `Workspace::call`: the thirteen workspace tools by their exact names.
#include <array>

#include "workspace/bridge/workspace.hpp"

namespace workspace {

using platform::json::Json;

namespace {

using Handler = asio::awaitable<ToolOutcome> (Workspace::*)(Json);

struct Tool {
  std::string_view name;
  Handler handler;
};

constexpr std::array<Tool, 13> tools{{
    {"terminal_list", &Workspace::terminal_list},
    {"terminal_read", &Workspace::terminal_read},
    {"terminal_run", &Workspace::terminal_run},
    {"terminal_interrupt", &Workspace::terminal_interrupt},
    {"files_open", &Workspace::files_open},
    {"files_current", &Workspace::files_current},
    {"browser_navigate", &Workspace::browser_navigate},
    {"browser_read", &Workspace::browser_read},
    {"browser_screenshot", &Workspace::browser_screenshot},
    {"browser_click", &Workspace::browser_click},
    {"browser_type", &Workspace::browser_type},
    {"browser_press", &Workspace::browser_press},
    {"browser_scroll", &Workspace::browser_scroll},
}};

}  // namespace

asio::awaitable<ToolOutcome> Workspace::call(std::string tool, Json args) {
  for (const auto& entry : tools) {
    if (entry.name == tool) co_return co_await (this->*entry.handler)(std::move(args));
  }
  co_return tl::unexpected("Unknown tool `" + tool + "`.");
}

}  // namespace workspace
