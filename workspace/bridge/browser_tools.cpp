#include "workspace/bridge/browser_tools.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "workspace/bridge/approvals.hpp"
#include "workspace/bridge/tool_args.hpp"
#include "workspace/bridge/workspace.hpp"

namespace workspace {

using browser::Browser;
using platform::json::Json;
using platform::webview::App;

namespace {

constexpr std::string_view page_changed =
    "The page changed while this waited for approval, so nothing was done. Check the page and try again.";

struct PageAt {
  std::string url;
  std::optional<std::string> origin;
};

// The active tab's address and origin, read on the GUI thread.
asio::awaitable<Result<PageAt>> current_page(Browser& browser) {
  co_return co_await browser.on_gui([&browser](App& app) -> Result<PageAt> {
    auto label = browser.existing(app);
    if (!label) return tl::unexpected(std::string{browser::no_page});
    auto url = app.current_url(*label);
    if (!url) return tl::unexpected(std::string{browser::no_page});
    auto origin = page_origin(*url);
    if (!origin) return tl::unexpected(origin.error());
    return PageAt{*url, *origin};
  });
}

Json ok_text(std::string_view text) { return text_result(text, false); }

Result<Json> failed(std::string text) { return tl::unexpected(std::move(text)); }

asio::awaitable<Result<Json>> navigate(Browser& browser, const ToolHost& host, const Json& args) {
  auto text = tool_args::text(args, "url");
  if (!text) co_return failed("`url` must be a string.");
  auto url = Browser::check_url(*text);
  if (!url) co_return failed(url.error());
  if (auto origin = browser::origin_of(*url)) {
    auto allowed = co_await host.gate_site(*origin, "Open this page", url->href);
    if (!allowed) co_return failed(allowed.error());
  }
  host.open_pane("browser");
  auto loaded = co_await browser.navigate(*url);
  if (!loaded) co_return failed(loaded.error());
  co_await browser.wait_for_load();
  co_return co_await page_summary(browser, "Loaded.");
}

asio::awaitable<Result<Json>> read(Browser& browser, const ToolHost& host) {
  auto allowed = co_await gate_page(browser, host, "Read this page", std::nullopt);
  if (!allowed) co_return failed(allowed.error());
  auto page = co_await browser.read();
  if (!page) co_return failed(page.error());
  co_return ok_text(describe_page(*page));
}

asio::awaitable<Result<Json>> screenshot(Browser& browser, const ToolHost& host) {
  auto allowed = co_await gate_page(browser, host, "Look at this page", std::nullopt);
  if (!allowed) co_return failed(allowed.error());
  auto shot = co_await browser.screenshot();
  if (!shot) co_return failed(shot.error());
  auto caption = fmt::format("{} Screenshot is {}x{}.", untrusted_note, shot->width, shot->height);
  Json text{{"text", caption}, {"type", "text"}};
  Json image{{"data", std::move(shot->data)}, {"mimeType", "image/jpeg"}, {"type", "image"}};
  co_return Json{{"content", Json::array({std::move(text), std::move(image)})}};
}

asio::awaitable<Result<Json>> click(Browser& browser, const ToolHost& host, const Json& args) {
  auto element = tool_args::element(args);
  auto x = tool_args::number(args, "x");
  auto y = tool_args::number(args, "y");
  std::optional<browser::Point> point;
  if (x && y) point = browser::Point{*x, *y};
  auto detail = element ? fmt::format("Element {}", *element)
                        : fmt::format("At ({}, {})", tool_args::compact(args, "x"), tool_args::compact(args, "y"));
  auto allowed = co_await gate_page(browser, host, "Click on this page", std::move(detail));
  if (!allowed) co_return failed(allowed.error());
  auto clicked = co_await browser.click(element, point);
  if (!clicked) co_return failed(clicked.error());
  co_await browser.wait_for_load();
  co_return co_await page_summary(browser, "Clicked.");
}

asio::awaitable<Result<Json>> type(Browser& browser, const ToolHost& host, const Json& args) {
  auto text = tool_args::text(args, "text");
  if (!text) co_return failed("`text` must be a string.");
  auto allowed = co_await gate_page(browser, host, "Type on this page", *text);
  if (!allowed) co_return failed(allowed.error());
  auto typed = co_await browser.type_text(tool_args::element(args), std::move(*text));
  if (!typed) co_return failed(typed.error());
  co_return ok_text("Typed.");
}

asio::awaitable<Result<Json>> press(Browser& browser, const ToolHost& host, const Json& args) {
  auto key = tool_args::text(args, "key");
  if (!key) co_return failed("`key` must be a string.");
  auto allowed = co_await gate_page(browser, host, "Press a key on this page", *key);
  if (!allowed) co_return failed(allowed.error());
  auto pressed = co_await browser.press(std::move(*key));
  if (!pressed) co_return failed(pressed.error());
  co_await browser.wait_for_load();
  co_return co_await page_summary(browser, "Pressed.");
}

asio::awaitable<Result<Json>> scroll(Browser& browser, const ToolHost& host, const Json& args) {
  auto allowed = co_await gate_page(browser, host, "Scroll this page", std::nullopt);
  if (!allowed) co_return failed(allowed.error());
  auto scrolled = co_await browser.scroll(tool_args::pixels(args));
  if (!scrolled) co_return failed(scrolled.error());
  co_return ok_text("Scrolled.");
}

}  // namespace

Result<std::optional<std::string>> page_origin(std::string_view url) {
  // An address that cannot be read is no page to ask about: taken for one
  // without an origin, it would let every action through unasked.
  if (url.empty()) return tl::unexpected(std::string{browser::no_page});
  auto parsed = browser::parse_url(url);
  if (!parsed) return tl::unexpected(std::string{browser::no_page});
  return browser::origin_of(*parsed);
}

asio::awaitable<Result<void>> gate_page(Browser& browser, const ToolHost& host, std::string title,
                                        std::optional<std::string> detail) {
  auto before = co_await current_page(browser);
  if (!before) co_return tl::unexpected(before.error());
  if (!before->origin) co_return Result<void>{};
  auto allowed = co_await host.gate_site(*before->origin, std::move(title), detail.value_or(before->url));
  if (!allowed) co_return allowed;
  auto after = co_await current_page(browser);
  if (!after || !after->origin || *after->origin != *before->origin) {
    co_return tl::unexpected(std::string{page_changed});
  }
  co_return Result<void>{};
}

asio::awaitable<Json> page_summary(Browser& browser, std::string message) {
  auto at = co_await browser.on_gui([&browser](App& app) -> Result<std::string> {
    auto label = browser.existing(app);
    return label ? app.current_url(*label).value_or("") : std::string{};
  });
  co_return ok_text(fmt::format("{} Now at {}", message, at.value_or("")));
}

std::string describe_page(const browser::Page& page) {
  std::string out{untrusted_note};
  out += "\n\nTitle: " + page.title;
  out += "\nURL: " + page.url;
  out += "\n\nElements (use the number with browser_click or browser_type):\n";
  for (std::size_t i = 0; i < page.elements.size(); ++i) {
    if (i > 0) out += '\n';
    out += page.elements[i];
  }
  out += "\n\nText:\n" + page.text;
  if (page.truncated) out += "\n[Page text cut off here.]";
  return out;
}

bool is_browser_tool(std::string_view name) {
  static constexpr std::array<std::string_view, 7> names{"browser_navigate", "browser_read", "browser_screenshot",
                                                          "browser_click",    "browser_type", "browser_press",
                                                          "browser_scroll"};
  return std::find(names.begin(), names.end(), name) != names.end();
}

asio::awaitable<Result<Json>> call_browser_tool(Browser& browser, const ToolHost& host, std::string name, Json args) {
  if (!args.is_object()) args = Json::object();
  if (name == "browser_navigate") co_return co_await navigate(browser, host, args);
  if (name == "browser_read") co_return co_await read(browser, host);
  if (name == "browser_screenshot") co_return co_await screenshot(browser, host);
  if (name == "browser_click") co_return co_await click(browser, host, args);
  if (name == "browser_type") co_return co_await type(browser, host, args);
  if (name == "browser_press") co_return co_await press(browser, host, args);
  if (name == "browser_scroll") co_return co_await scroll(browser, host, args);
  co_return failed(fmt::format("Unknown tool `{}`.", name));
}

namespace {

// The tool on the browser in the state store, asking through this
// workspace's gate and opening its dock.
asio::awaitable<ToolOutcome> run_browser_tool(Workspace& workspace, std::string name, Json args) {
  auto browser = workspace.app().state<Browser>();
  if (!browser) co_return tl::unexpected(std::string{"the browser is not set up"});
  ToolHost host;
  host.gate_site = [&workspace](std::string origin, std::string title,
                                std::string detail) -> asio::awaitable<Result<void>> {
    auto approval = browser_approval(origin, std::move(title), std::move(detail));
    co_return co_await workspace.gate(std::move(approval));
  };
  host.open_pane = [&workspace](std::string_view pane) { workspace.open_pane(pane, std::nullopt); };
  co_return co_await call_browser_tool(*browser, host, std::move(name), std::move(args));
}

}  // namespace

asio::awaitable<ToolOutcome> Workspace::browser_navigate(Json args) {
  return run_browser_tool(*this, "browser_navigate", std::move(args));
}
asio::awaitable<ToolOutcome> Workspace::browser_read(Json args) {
  return run_browser_tool(*this, "browser_read", std::move(args));
}
asio::awaitable<ToolOutcome> Workspace::browser_screenshot(Json args) {
  return run_browser_tool(*this, "browser_screenshot", std::move(args));
}
asio::awaitable<ToolOutcome> Workspace::browser_click(Json args) {
  return run_browser_tool(*this, "browser_click", std::move(args));
}
asio::awaitable<ToolOutcome> Workspace::browser_type(Json args) {
  return run_browser_tool(*this, "browser_type", std::move(args));
}
asio::awaitable<ToolOutcome> Workspace::browser_press(Json args) {
  return run_browser_tool(*this, "browser_press", std::move(args));
}
asio::awaitable<ToolOutcome> Workspace::browser_scroll(Json args) {
  return run_browser_tool(*this, "browser_scroll", std::move(args));
}

}  // namespace workspace
