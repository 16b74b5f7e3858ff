#include "workspace/browser/browser.hpp"

#include <cassert>
#include <exception>

#include <fmt/format.h>

#include "platform/runtime/gui.hpp"
#include "platform/runtime/runtime.hpp"

namespace workspace::browser {

using platform::json::Record;
using platform::webview::ChildViewDecl;
using platform::webview::JsonText;
using platform::webview::PageLoad;

namespace {

constexpr std::string_view blank = "about:blank";
constexpr std::string_view main_window = "main";

asio::awaitable<void> sleep_on_timer(std::chrono::milliseconds how_long) {
  asio::steady_timer timer{co_await asio::this_coro::executor, how_long};
  co_await timer.async_wait(asio::use_awaitable);
}

void log_popup_failure(std::exception_ptr error) { platform::runtime::log_task_failure("browser popup", error); }

// A load or title event changes the tab, if it is still there, then the
// whole state goes out again.
template <class Change>
void update(const AppHandle& app, Browser::Shared& shared, std::uint64_t id, Change change) {
  {
    std::lock_guard lock{shared.lock};
    if (auto* tab = shared.state.find(id)) change(*tab);
  }
  Browser::publish(app, shared);
}

}  // namespace

std::string tab_label(std::uint64_t id) { return fmt::format("browser-{}", id); }

Browser::Browser(AppHandle app, asio::any_io_executor executor)
    : app_(std::move(app)),
      executor_(std::move(executor)),
      shared_(std::make_shared<Shared>()),
      open_lock_(executor_),
      devtools_(browser::devtools),
      clock_{sleep_on_timer, [] { return std::chrono::steady_clock::now(); }} {}

std::shared_ptr<Browser> Browser::create(AppHandle app, asio::any_io_executor executor) {
  return std::shared_ptr<Browser>(new Browser(std::move(app), std::move(executor)));
}

BrowserState Browser::snapshot() const {
  std::lock_guard lock{shared_->lock};
  return shared_->state;
}

bool Browser::is_loading() const {
  std::lock_guard lock{shared_->lock};
  if (!shared_->state.active) return false;
  auto* tab = shared_->state.find(*shared_->state.active);
  return tab && tab->loading;
}

std::optional<std::uint64_t> Browser::active() const {
  std::lock_guard lock{shared_->lock};
  return shared_->state.active;
}

std::optional<Bounds> Browser::view() const {
  std::lock_guard lock{view_lock_};
  return view_;
}

void Browser::publish(const AppHandle& app, Shared& shared) {
  BrowserState copy;
  {
    std::lock_guard lock{shared.lock};
    copy = shared.state;
  }
  app.emit_to(main_window, "browser-state", JsonText{to_record(copy)});
}

// ---- GUI thread ---------------------------------------------------------------

Result<std::uint64_t> Browser::create_tab(App& app) {
  assert(platform::runtime::on_gui_thread());
  if (!app.has_window(main_window)) return tl::unexpected(std::string{"The main window is gone."});
  const auto id = next_id_.fetch_add(1);
  const auto label = tab_label(id);

  ChildViewDecl decl;
  decl.label = label;
  decl.url = std::string{blank};
  decl.on_navigation = [shared = shared_, id](std::string_view url) {
    {
      std::lock_guard lock{shared->lock};
      if (auto* tab = shared->state.find(id)) tab->on_decision(url);
    }
    return may_load(url);
  };
  decl.on_new_window = [handle = app_, executor = executor_](std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed || !may_load(*parsed)) return;
    // The GUI thread never waits for `open_lock`: a task opens the tab.
    asio::co_spawn(
        executor,
        [handle, url = std::move(*parsed)]() -> asio::awaitable<void> {
          if (auto browser = handle.state<Browser>()) co_await browser->open_popup(url);
        },
        log_popup_failure);
  };
  decl.on_page_load = [handle = app_, shared = shared_, id](PageLoad event, std::string_view url) {
    update(handle, *shared, id, [&](BrowserTab& tab) {
      if (event == PageLoad::idle) {
        tab.on_idle(url);
      } else {
        tab.on_load(event == PageLoad::started, url);
      }
    });
  };
  decl.on_title = [handle = app_, shared = shared_, id](std::string_view title) {
    update(handle, *shared, id, [&](BrowserTab& tab) { tab.title = std::string{title}; });
  };

  {
    std::lock_guard lock{shared_->lock};
    shared_->state.tabs.push_back(BrowserTab{id, std::string{blank}, "", false, ""});
    shared_->state.active = id;
  }
  // Adding the view also moves it into the window's overlay, parked outside
  // the visible area; when that fails nothing of the tab may stay behind.
  auto added = app.add_child_view(main_window, std::move(decl));
  if (!added) {
    {
      std::lock_guard lock{shared_->lock};
      shared_->state.remove(id);
    }
    if (app.has_view(label)) (void)app.close_view(label);
    publish();
    return tl::unexpected(added.error());
  }
  publish();
  auto arranged = arrange(app);
  if (!arranged) return tl::unexpected(arranged.error());
  return id;
}

std::optional<std::string> Browser::existing(App& app) const {
  auto id = active();
  if (!id) return std::nullopt;
  auto label = tab_label(*id);
  if (!app.has_view(label)) return std::nullopt;
  return label;
}

Result<std::string> Browser::page(App& app) const {
  auto label = existing(app);
  if (!label) return tl::unexpected(std::string{no_page});
  return *label;
}

Result<void> Browser::select_tab(App& app, std::uint64_t id) {
  {
    std::lock_guard lock{shared_->lock};
    if (!shared_->state.find(id)) return {};
    shared_->state.active = id;
  }
  publish();
  return arrange(app);
}

Result<void> Browser::hide(App& app, std::uint64_t seq) {
  {
    std::lock_guard lock{view_lock_};
    view_.reset();
    pane_seq_ = std::max(pane_seq_, seq);
  }
  for (const auto& tab : snapshot().tabs) {
    auto label = tab_label(tab.id);
    if (!app.has_view(label)) continue;
    auto hidden = app.hide_view(label);
    if (!hidden) return hidden;
  }
  return {};
}

Result<void> Browser::arrange(App& app) {
  auto pane = view();
  auto state = snapshot();
  for (const auto& tab : state.tabs) {
    auto label = tab_label(tab.id);
    if (!app.has_view(label)) continue;
    if (tab.id != state.active) {
      auto hidden = app.hide_view(label);
      if (!hidden) return hidden;
      continue;
    }
    if (!pane || tab.url == blank) continue;
    auto placed = app.set_view_bounds(label, {pane->x, pane->y, pane->width, pane->height});
    if (!placed) return placed;
    auto shown = app.show_view(label);
    if (!shown) return shown;
  }
  return {};
}

Result<void> Browser::navigate_tab(App& app, std::uint64_t id, const Url& url) {
  auto label = tab_label(id);
  if (!app.has_view(label)) return tl::unexpected(std::string{"That tab is gone."});
  // A move to a fragment of the page already shown loads nothing, and WebKit
  // reports no load for it: marked loading, the tab would stay so.
  auto without_fragment = [](std::string_view text) { return text.substr(0, text.find('#')); };
  auto current = app.current_url(label).value_or("");
  bool same_document = url.href.find('#') != std::string::npos && without_fragment(url.href) == without_fragment(current);
  auto loaded = app.load_url(label, url.href);
  // WebKit's decision on the navigation carries the address in WebKit's own
  // form (dot segments resolved, say), which the view reports from now on.
  auto asked = loaded && !same_document ? app.current_url(label).value_or("") : "";
  {
    std::lock_guard lock{shared_->lock};
    if (auto* tab = shared_->state.find(id)) {
      tab->url = url.href;
      tab->loading = !same_document;
      tab->asked = asked;
    }
  }
  publish();
  return loaded;
}

Result<void> Browser::history(App& app, std::string_view action) {
  auto label = existing(app);
  if (!label) return {};
  if (action == "back") return app.evaluate_script(*label, "history.back()");
  if (action == "forward") return app.evaluate_script(*label, "history.forward()");
  if (action == "reload") return app.reload(*label);
  return tl::unexpected(fmt::format("Unknown browser action `{}`.", action));
}

// ---- runtime tasks ------------------------------------------------------------

asio::awaitable<Result<std::uint64_t>> Browser::new_tab() {
  auto guard = co_await open_lock_.lock();
  co_return co_await on_gui([this](App& app) -> Result<std::uint64_t> {
    if (snapshot().tabs.size() >= max_tabs) {
      return tl::unexpected(fmt::format("Close a tab first. The browser holds {} at most.", max_tabs));
    }
    return create_tab(app);
  });
}

asio::awaitable<Result<std::string>> Browser::ensure() {
  auto guard = co_await open_lock_.lock();
  co_return co_await on_gui([this](App& app) -> Result<std::string> {
    if (auto label = existing(app)) return *label;
    auto id = create_tab(app);
    if (!id) return tl::unexpected(id.error());
    auto label = tab_label(*id);
    if (!app.has_view(label)) return tl::unexpected(std::string{"The tab did not open."});
    return label;
  });
}

asio::awaitable<Result<void>> Browser::close_tab(std::uint64_t id) {
  auto guard = co_await open_lock_.lock();
  co_return co_await on_gui([this, id](App& app) -> Result<void> {
    auto label = tab_label(id);
    bool had_view = app.has_view(label);
    bool now_empty = false;
    {
      std::lock_guard lock{shared_->lock};
      if (!shared_->state.remove(id)) return {};
      now_empty = shared_->state.tabs.empty();
    }
    if (now_empty) {
      auto fresh = create_tab(app);
      if (!fresh) return tl::unexpected(fresh.error());
    }
    publish();
    auto arranged = arrange(app);
    if (!arranged) return arranged;
    if (had_view && app.has_view(label)) return app.close_view(label);
    return {};
  });
}

asio::awaitable<Result<BrowserState>> Browser::show(Bounds bounds, std::uint64_t seq) {
  auto made = co_await ensure();
  if (!made) co_return tl::unexpected(made.error());
  co_return co_await on_gui([this, bounds, seq](App& app) -> Result<BrowserState> {
    {
      std::lock_guard lock{view_lock_};
      if (seq < pane_seq_) return snapshot();
      view_ = bounds;
      pane_seq_ = seq;
    }
    auto arranged = arrange(app);
    if (!arranged) return tl::unexpected(arranged.error());
    return snapshot();
  });
}

asio::awaitable<Result<void>> Browser::navigate(Url url) {
  auto made = co_await ensure();
  if (!made) co_return tl::unexpected(made.error());
  co_return co_await on_gui([this, &url](App& app) -> Result<void> {
    auto id = active();
    if (!id) return tl::unexpected(std::string{"That tab is gone."});
    return navigate_tab(app, *id, url);
  });
}

asio::awaitable<Result<void>> Browser::open_popup(Url url) {
  auto id = co_await new_tab();
  if (!id) co_return co_await navigate(std::move(url));
  co_return co_await on_gui([this, id = *id, &url](App& app) { return navigate_tab(app, id, url); });
}

asio::awaitable<Result<void>> Browser::open_link(Url url) {
  auto made = co_await ensure();
  if (!made) co_return tl::unexpected(made.error());
  bool reuse = false;
  {
    std::lock_guard lock{shared_->lock};
    if (shared_->state.active) {
      auto* tab = shared_->state.find(*shared_->state.active);
      reuse = tab && (tab->url.empty() || tab->url == blank);
    }
  }
  if (reuse) co_return co_await navigate(std::move(url));
  co_return co_await open_popup(std::move(url));
}

asio::awaitable<void> Browser::wait_for_load() {
  using namespace std::chrono_literals;
  const auto start = clock_.now();
  co_await clock_.sleep(500ms);
  while (is_loading() && clock_.now() - start < 15s) co_await clock_.sleep(100ms);
}

}  // namespace workspace::browser
