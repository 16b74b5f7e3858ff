// The agent's browser tools. The embedded browser is not part of this build
// yet, so each tool answers as it would with no tab open.
#include "workspace/bridge/workspace.hpp"

namespace workspace {

using platform::json::Json;

namespace {

constexpr std::string_view no_browser = "The built-in browser is not part of this build yet.";
constexpr std::string_view no_page = "No page is open. Use browser_navigate first.";

asio::awaitable<ToolOutcome> refuse(std::string_view text) { co_return tl::unexpected(std::string{text}); }

}  // namespace

asio::awaitable<ToolOutcome> Workspace::browser_navigate(Json) { return refuse(no_browser); }
asio::awaitable<ToolOutcome> Workspace::browser_read(Json) { return refuse(no_page); }
asio::awaitable<ToolOutcome> Workspace::browser_screenshot(Json) { return refuse(no_page); }
asio::awaitable<ToolOutcome> Workspace::browser_click(Json) { return refuse(no_page); }
asio::awaitable<ToolOutcome> Workspace::browser_type(Json) { return refuse(no_page); }
asio::awaitable<ToolOutcome> Workspace::browser_press(Json) { return refuse(no_page); }
asio::awaitable<ToolOutcome> Workspace::browser_scroll(Json) { return refuse(no_page); }

}  // namespace workspace
