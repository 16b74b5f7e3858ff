#include "workspace/browser/commands.hpp"

#include "workspace/browser/browser.hpp"

namespace workspace::browser {
namespace {

using app::Args;
using app::CommandResult;
using app::Context;
using platform::webview::JsonText;

Result<std::shared_ptr<Browser>> browser_of(const Context& ctx) {
  auto browser = ctx.app.state<Browser>();
  // The setup step puts the browser in place before any page can call.
  if (!browser) return tl::unexpected(std::string{"the browser is not set up"});
  return browser;
}

// The synchronous commands run on the GUI thread with the running app.
template <class F>
CommandResult on_app(const Context& ctx, F body) {
  auto browser = browser_of(ctx);
  if (!browser) return tl::unexpected(browser.error());
  auto* app = platform::webview::running_app(ctx.app);
  if (!app) return tl::unexpected(std::string{"the application is not running"});
  auto done = body(**browser, *app);
  if (!done) return tl::unexpected(done.error());
  return JsonText{nullptr};
}

CommandResult done_or_error(const Result<void>& done) {
  if (!done) return tl::unexpected(done.error());
  return JsonText{nullptr};
}

asio::awaitable<CommandResult> open(Args, Context ctx) {
  auto browser = browser_of(ctx);
  if (!browser) co_return tl::unexpected(browser.error());
  auto made = co_await (*browser)->ensure();
  if (!made) co_return tl::unexpected(made.error());
  co_return JsonText{to_record((*browser)->snapshot())};
}

// The browser and the checked address of a command's `url`.
Result<std::pair<std::shared_ptr<Browser>, Url>> browser_and_url(const Args& args, const Context& ctx) {
  auto text = args.get<std::string>("url");
  if (!text) return tl::unexpected(text.error());
  auto browser = browser_of(ctx);
  if (!browser) return tl::unexpected(browser.error());
  auto url = Browser::check_url(*text);
  if (!url) return tl::unexpected(url.error());
  return std::pair{std::move(*browser), std::move(*url)};
}

asio::awaitable<CommandResult> open_link(Args args, Context ctx) {
  auto target = browser_and_url(args, ctx);
  if (!target) co_return tl::unexpected(target.error());
  co_return done_or_error(co_await target->first->open_link(std::move(target->second)));
}

asio::awaitable<CommandResult> tab_new(Args, Context ctx) {
  auto browser = browser_of(ctx);
  if (!browser) co_return tl::unexpected(browser.error());
  auto id = co_await (*browser)->new_tab();
  if (!id) co_return tl::unexpected(id.error());
  co_return JsonText{platform::json::Json(*id)};
}

CommandResult tab_select(const Args& args, const Context& ctx) {
  auto id = args.get<std::uint64_t>("id");
  if (!id) return tl::unexpected(id.error());
  return on_app(ctx, [id = *id](Browser& browser, App& app) { return browser.select_tab(app, id); });
}

asio::awaitable<CommandResult> tab_close(Args args, Context ctx) {
  auto id = args.get<std::uint64_t>("id");
  if (!id) co_return tl::unexpected(id.error());
  auto browser = browser_of(ctx);
  if (!browser) co_return tl::unexpected(browser.error());
  co_return done_or_error(co_await (*browser)->close_tab(*id));
}

asio::awaitable<CommandResult> show(Args args, Context ctx) {
  auto bounds = args.get<Bounds>("bounds");
  if (!bounds) co_return tl::unexpected(bounds.error());
  auto browser = browser_of(ctx);
  if (!browser) co_return tl::unexpected(browser.error());
  auto state = co_await (*browser)->show(*bounds, ctx.seq);
  if (!state) co_return tl::unexpected(state.error());
  co_return JsonText{to_record(*state)};
}

CommandResult hide(const Args&, const Context& ctx) {
  return on_app(ctx, [seq = ctx.seq](Browser& browser, App& app) { return browser.hide(app, seq); });
}

asio::awaitable<CommandResult> navigate(Args args, Context ctx) {
  auto target = browser_and_url(args, ctx);
  if (!target) co_return tl::unexpected(target.error());
  co_return done_or_error(co_await target->first->navigate(std::move(target->second)));
}

CommandResult history(const Args& args, const Context& ctx) {
  auto action = args.get<std::string>("action");
  if (!action) return tl::unexpected(action.error());
  return on_app(ctx, [&action](Browser& browser, App& app) { return browser.history(app, *action); });
}

}  // namespace

app::Commands browser_commands() {
  return {
      {"browser_open", app::AsyncBody{open}},
      {"browser_open_link", app::AsyncBody{open_link}},
      {"browser_tab_new", app::AsyncBody{tab_new}},
      {"browser_tab_select", app::SyncBody{tab_select}},
      {"browser_tab_close", app::AsyncBody{tab_close}},
      {"browser_show", app::AsyncBody{show}},
      {"browser_hide", app::SyncBody{hide}},
      {"browser_navigate", app::AsyncBody{navigate}},
      {"browser_history", app::SyncBody{history}},
  };
}

}  // namespace workspace::browser
