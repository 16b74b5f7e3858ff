// The embedded browser: tabs as child web views of the main window (labelled
// "browser-<id>"), which one is active, where the page's browser pane is, and
// the "browser-state" event after every change. Addresses and the navigation
// rule are in address.hpp, page driving in driving.hpp and page.hpp.
//
// Threads: methods taking `App&` run on the GUI thread (the synchronous
// commands, the tab callbacks); the awaitable ones are runtime tasks that reach
// the views through one hop each (`on_app`) and never block the GUI thread.
// `open_lock` serialises opening and closing tabs; `state` and `view` are short
// locks, never held together nor across a call into the layer or an event.
// It does not draw the pane: the page does, and reports its rectangle.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/json/json.hpp"
#include "platform/runtime/sync.hpp"
#include "platform/webview/app.hpp"
#include "workspace/browser/address.hpp"
#include "workspace/browser/driving.hpp"
#include "workspace/browser/state.hpp"

namespace workspace::browser {

using platform::json::Json;
using platform::webview::App;
using platform::webview::AppHandle;

inline constexpr std::size_t max_tabs = 12;

// The label of a tab's web view.
std::string tab_label(std::uint64_t id);

// Waiting between polls, and the time; replaced by tests.
struct Clock {
  std::function<asio::awaitable<void>(std::chrono::milliseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
};

class Browser : public std::enable_shared_from_this<Browser> {
 public:
  // `executor` runs the tasks a page's new-window request starts.
  static std::shared_ptr<Browser> create(AppHandle app, asio::any_io_executor executor);

  // A snapshot of the tabs and the active tab.
  BrowserState snapshot() const;
  bool is_loading() const;
  std::optional<std::uint64_t> active() const;

  // ---- GUI thread ----
  // Makes one tab, active; the caller holds `open_lock`.
  Result<std::uint64_t> create_tab(App& app);
  // The active tab's view label, when the layer has that view.
  std::optional<std::string> existing(App& app) const;
  // The same, or "No page is open. Use browser_navigate first.".
  Result<std::string> page(App& app) const;
  Result<void> select_tab(App& app, std::uint64_t id);
  // Forgets the pane's rectangle and hides every tab. `seq`: see `show`.
  Result<void> hide(App& app, std::uint64_t seq = 0);
  Result<void> arrange(App& app);
  Result<void> navigate_tab(App& app, std::uint64_t id, const Url& url);
  Result<void> history(App& app, std::string_view action);

  // ---- runtime tasks ----
  asio::awaitable<Result<std::uint64_t>> new_tab();
  // The active tab's view label, making the first tab when there is none.
  asio::awaitable<Result<std::string>> ensure();
  asio::awaitable<Result<void>> close_tab(std::uint64_t id);
  // Shows the active tab over `bounds`. `seq` is the call's arrival number:
  // when a show or hide that arrived later was applied first, nothing changes
  // (the pane was hidden or moved since); the state is still the answer.
  asio::awaitable<Result<BrowserState>> show(Bounds bounds, std::uint64_t seq = 0);
  asio::awaitable<Result<void>> navigate(Url url);
  asio::awaitable<Result<void>> open_popup(Url url);
  asio::awaitable<Result<void>> open_link(Url url);
  // Returns once the active tab stopped loading (500 ms at the earliest), or
  // after 15 s.
  asio::awaitable<void> wait_for_load();

  static Result<Url> check_url(std::string_view text) { return browser::check_url(text); }

  // Emits "browser-state" with a snapshot of `state` to the main window.
  struct Shared;
  static void publish(const AppHandle& app, Shared& state);

  // The DevTools channel (on Linux it refuses every request).
  const Devtools& devtools() const { return devtools_; }
  void set_devtools(Devtools devtools) { devtools_ = std::move(devtools); }
  const Clock& clock() const { return clock_; }
  void set_clock(Clock clock) { clock_ = std::move(clock); }

  platform::runtime::AsyncMutex& open_lock() { return open_lock_; }
  const AppHandle& app() const { return app_; }

  // ---- page driving for the agent's tools (page.cpp) ----
  asio::awaitable<Result<Page>> read();
  asio::awaitable<Result<Screenshot>> screenshot();
  asio::awaitable<Result<void>> click(std::optional<std::uint64_t> element, std::optional<Point> point);
  asio::awaitable<Result<void>> type_text(std::optional<std::uint64_t> element, std::string text);
  asio::awaitable<Result<void>> press(std::string key);
  asio::awaitable<Result<void>> scroll(std::int64_t pixels);
  // Scrolls element `n` of the last reading into view and gives its centre.
  asio::awaitable<Result<Point>> aim(std::string label, std::uint64_t n);
  // A left click at a point of the page's viewport.
  asio::awaitable<Result<void>> press_at(std::string label, Point point);
  asio::awaitable<Result<Json>> evaluate(std::string label, std::string expression);

  // Runs `work(App&)`, which gives a `Result`, on the GUI thread; a failed
  // hop is the result's error. `work` captures no owners (see on_app.hpp);
  // the caller keeps this browser alive.
  template <class F>
  auto on_gui(F work) -> asio::awaitable<std::invoke_result_t<F, App&>>;

 private:
  Browser(AppHandle app, asio::any_io_executor executor);
  std::optional<Bounds> view() const;
  void publish() { publish(app_, *shared_); }

  AppHandle app_;
  asio::any_io_executor executor_;
  std::shared_ptr<Shared> shared_;
  platform::runtime::AsyncMutex open_lock_;
  std::atomic<std::uint64_t> next_id_{1};
  mutable std::mutex view_lock_;
  std::optional<Bounds> view_;
  std::uint64_t pane_seq_ = 0;  // the last show or hide applied; under view_lock_
  Devtools devtools_;
  Clock clock_;
};

struct Browser::Shared {
  mutable std::mutex lock;
  BrowserState state;
};

}  // namespace workspace::browser

#include "platform/webview/on_app.hpp"

namespace workspace::browser {

template <class F>
auto Browser::on_gui(F work) -> asio::awaitable<std::invoke_result_t<F, App&>> {
  auto out = co_await platform::webview::on_app(app_, work);
  if (!out) co_return tl::unexpected(std::move(out.error()));
  co_return std::move(*out);
}

}  // namespace workspace::browser
