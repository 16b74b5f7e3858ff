// The browser on real tabs: WebKit views in a window on a private X server,
// pages from a loopback server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "platform/webview/detail/native.hpp"
#include "platform/webview/gui_steps.hpp"
#include "platform/webview/test_display.hpp"
#include "workspace/browser/browser.hpp"
#include "workspace/browser/test_support.hpp"

namespace workspace::browser {
namespace {

using platform::webview::AppBuilder;
using platform::webview::NativeView;
using platform::webview::testing::run_script;
using platform::webview::testing::ScriptResult;
using platform::webview::testing::Steps;
using testing::LoopbackServer;
using testing::Pending;

TEST(Placement, RoundsAndKeepsWithinTheOverlay) {
  struct Case {
    platform::webview::Bounds bounds;
    platform::webview::IntRect place;
  } cases[] = {
      {{-5.4, 0, 10, 10}, {0, 0, 10, 10}},
      {{40000, 0, 10, 10}, {32767, 0, 10, 10}},
      {{10.5, -0.5, 0.2, 99.5}, {11, 0, 1, 100}},
      {{0, 2.5, -3, 1e12}, {0, 3, 1, 32767}},
      {{std::nan(""), std::nan(""), std::nan(""), std::nan("")}, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {} {}", c.bounds.x, c.bounds.y, c.bounds.width, c.bounds.height));
    auto place = platform::webview::placement_of(c.bounds);
    EXPECT_EQ(place.x, c.place.x);
    EXPECT_EQ(place.y, c.place.y);
    EXPECT_EQ(place.width, c.place.width);
    EXPECT_EQ(place.height, c.place.height);
  }
}

struct Placed {
  int x = -1, y = -1, width = -1, height = -1;
  bool visible = false;
};

Placed placed(App& app, const std::string& label) {
  Placed out;
  auto read = app.with_native(label, [&](const NativeView& view) {
    auto* widget = GTK_WIDGET(view.web_view);
    out.x = gtk_widget_get_margin_start(widget);
    out.y = gtk_widget_get_margin_top(widget);
    gtk_widget_get_size_request(widget, &out.width, &out.height);
    out.visible = gtk_widget_get_visible(widget);
  });
  EXPECT_TRUE(read) << read.error();
  return out;
}

std::string page(const std::string& title, const std::string& body = "") {
  return "<!doctype html><title>" + title + "</title><body><h1>" + title + "</h1>" + body + "</body>";
}

class BrowserOnTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    server.page("/one", page("One", R"(<a id="pop" target="_blank" href="/two">pop</a><p id="part">part</p>)"));
    server.page("/two", page("Two"));
    server.page("/three", page("Three"));
    server.redirect("/to-file", "file:///etc/hosts");
    server.redirect("/to-two", "/two");
    std::string fixture = R"(<button style="visibility:hidden">Hidden</button>)"
                          R"(<input id="pw" type="password" aria-label="Password">)"
                          R"(<a href="/one">  Home
                              page </a><input id="q" name="q" placeholder="Search">)"
                          R"(<input id="card" autocomplete="billing CC-Number"><iframe id="f" src="/two"></iframe>)"
                          R"(<div role="tab" style="display:none">gone</div>)";
    for (int i = 0; i < 300; ++i) fixture += "<button>B" + std::to_string(i) + "</button>";
    fixture += "<p>" + std::string(25000, 'x') + "</p>";
    server.page("/fixture", page("Fixture", fixture));
  }

  // Runs a task of the browser and waits for it in the steps.
  template <class T, class Make>
  void task(std::shared_ptr<std::optional<T>> out, Make make) {
    steps->then_do([this, out, make](App&) mutable {
           pending_ = std::make_shared<std::function<bool()>>();
           auto p = Pending<T>::start(runtime, make);
           *pending_ = [p, out]() mutable {
             if (!p.done()) return false;
             *out = p.take();
             return true;
           };
         })
        .then([this](App&) { return (*pending_)(); });
  }

  // Also notes every address a tab showed on the way.
  void until(std::function<bool(const BrowserState&)> done) {
    steps->then([this, done](App&) {
      auto state = browser->snapshot();
      for (const auto& t : state.tabs) seen.push_back(t.url);
      return done(state);
    });
  }

  const BrowserTab* tab(const BrowserState& state, std::uint64_t id) {
    for (const auto& t : state.tabs)
      if (t.id == id) return &t;
    return nullptr;
  }

  void run() { testing::run_app(home.str(), runtime, steps, browser); }

  platform::webview::testing::TestDisplay display;
  testing::TempHome home{"browser-gui-test"};
  LoopbackServer server;
  platform::runtime::Runtime runtime{2, 1};
  std::shared_ptr<Browser> browser;
  std::shared_ptr<Steps> steps = std::make_shared<Steps>();
  std::shared_ptr<std::function<bool()>> pending_;
  std::vector<std::string> seen;
};

TEST_F(BrowserOnTabs, TabsPaneLimitAndPolicy) {
  auto made = std::make_shared<std::optional<Result<std::string>>>();
  auto shown = std::make_shared<std::optional<Result<BrowserState>>>();
  auto shown_late = std::make_shared<std::optional<Result<BrowserState>>>();
  auto navigated = std::make_shared<std::optional<Result<void>>>();
  auto opened = std::make_shared<std::optional<Result<std::uint64_t>>>();
  auto closed = std::make_shared<std::optional<Result<void>>>();
  auto lock_held = std::make_shared<std::optional<platform::runtime::AsyncMutex::Guard>>();
  Placed parked, blank_shown, placed_at, after_hide;
  std::vector<std::string> failures;
  auto one = Browser::check_url(server.url("/one")).value();

  // A fresh browser opens tab 1, blank, active.
  task(made, [this] { return browser->ensure(); });
  steps->then_do([&](App&) {
    ASSERT_TRUE(**made) << (**made).error();
    EXPECT_EQ((**made).value(), "browser-1");
    EXPECT_EQ(to_record(browser->snapshot()).dump(),
              R"({"tabs":[{"id":1,"url":"about:blank","title":"","loading":false}],"active":1})");
  });

  // A blank tab stays parked even while the pane is shown.
  task(shown, [this] { return browser->show(Bounds{10.5, 20, 300.4, 200}, 1); });
  steps->then_do([&](App& app) {
    ASSERT_TRUE(**shown);
    blank_shown = placed(app, "browser-1");
  });

  task(navigated, [this, one] { return browser->navigate(one); });
  until([&](const BrowserState& s) { return s.tabs.size() == 1 && !s.tabs[0].loading && s.tabs[0].title == "One"; });
  task(shown, [this] { return browser->show(Bounds{10.5, 20, 300.4, 200}, 2); });
  steps->then_do([&](App& app) {
    ASSERT_TRUE(**navigated) << (**navigated).error();
    EXPECT_EQ(browser->snapshot().tabs[0].url, one.href);
    placed_at = placed(app, "browser-1");
  });

  // A show whose task ends after a later hide shows nothing.
  task(lock_held, [this]() -> asio::awaitable<platform::runtime::AsyncMutex::Guard> {
    co_return co_await browser->open_lock().lock();
  });
  steps->then_do([&](App&) {
    pending_ = nullptr;
    auto p = Pending<Result<BrowserState>>::start(runtime, [this] { return browser->show(Bounds{0, 0, 500, 500}, 3); });
    pending_ = std::make_shared<std::function<bool()>>([p, shown_late]() mutable {
      if (!p.done()) return false;
      *shown_late = p.take();
      return true;
    });
  });
  steps->then_do([&](App& app) {
    auto hidden = browser->hide(app, 4);
    EXPECT_TRUE(hidden) << hidden.error();
    (*lock_held)->unlock();
  });
  steps->then([this](App&) { return (*pending_)(); });
  steps->then_do([&](App& app) {
    ASSERT_TRUE(**shown_late) << (**shown_late).error();
    EXPECT_EQ((**shown_late)->tabs.size(), 1u);
    after_hide = placed(app, "browser-1");
  });

  // Twelve tabs at most.
  for (int i = 0; i < 11; ++i) task(opened, [this] { return browser->new_tab(); });
  steps->then_do([&](App&) {
    ASSERT_TRUE(**opened) << (**opened).error();
    EXPECT_EQ((**opened).value(), 12u);
    EXPECT_EQ(browser->snapshot().active, 12u);
  });
  task(opened, [this] { return browser->new_tab(); });
  steps->then_do([&](App&) {
    ASSERT_FALSE(**opened);
    EXPECT_EQ((**opened).error(), "Close a tab first. The browser holds 12 at most.");
    EXPECT_EQ(browser->snapshot().tabs.size(), 12u);
  });

  // A page's new window with 12 tabs open loads in the active tab.
  steps->then_do([&](App& app) { EXPECT_TRUE(browser->select_tab(app, 1)); });
  steps->then_do([&](App& app) {
    run_script(app, "browser-1", "document.getElementById('pop').click(); return 'ok';", std::make_shared<ScriptResult>());
  });
  until([&](const BrowserState& s) {
    auto* t = tab(s, 1);
    return t && t->title == "Two" && !t->loading;
  });
  steps->then_do([&](App&) { EXPECT_EQ(browser->snapshot().tabs.size(), 12u); });

  // Closing repairs the active tab.
  task(closed, [this] { return browser->close_tab(12); });
  steps->then_do([&](App& app) {
    ASSERT_TRUE(**closed) << (**closed).error();
    EXPECT_FALSE(app.has_view("browser-12"));
    EXPECT_EQ(browser->snapshot().active, 1u);
    EXPECT_TRUE(browser->select_tab(app, 11));
  });
  task(closed, [this] { return browser->close_tab(11); });
  steps->then_do([&](App&) { EXPECT_EQ(browser->snapshot().active, 10u); });
  task(closed, [this] { return browser->close_tab(5); });
  task(closed, [this] { return browser->close_tab(99); });
  steps->then_do([&](App&) {
    ASSERT_TRUE(**closed);
    auto state = browser->snapshot();
    EXPECT_EQ(state.active, 10u);
    EXPECT_EQ(state.tabs.size(), 9u);
  });

  // With fewer than 12 tabs a new window opens exactly one new, active tab.
  steps->then_do([&](App& app) { EXPECT_TRUE(browser->select_tab(app, 1)); });
  task(navigated, [this, one] { return browser->navigate(one); });
  until([&](const BrowserState& s) {
    auto* t = tab(s, 1);
    return t && t->title == "One" && !t->loading;
  });
  steps->then_do([&](App& app) {
    run_script(app, "browser-1", "document.getElementById('pop').click(); return 'ok';", std::make_shared<ScriptResult>());
  });
  until([&](const BrowserState& s) {
    auto* t = tab(s, 13);
    return t && t->title == "Two" && !t->loading;
  });
  steps->then_do([&](App&) {
    auto state = browser->snapshot();
    EXPECT_EQ(state.tabs.size(), 10u);
    EXPECT_EQ(state.active, 13u);
  });

  // A page's own way to addresses a tab may not load goes nowhere.
  steps->then_do([&](App& app) { EXPECT_TRUE(browser->select_tab(app, 1)); });
  for (const std::string& target : std::vector<std::string>{"about:config", "data:text/html,<title>data</title>",
                                                            "file:///etc/hosts", server.url("/to-file")}) {
    steps->then_do([&, target](App& app) {
      run_script(app, "browser-1", "location.href = " + platform::json::Json(target).dump() + "; return 'ok';",
                 std::make_shared<ScriptResult>());
    });
    steps->then_do([&](App& app) { app.evaluate_script("browser-1", "void 0"); });
  }
  // A later allowed navigation shows the refused ones did not happen before it.
  steps->then_do([&](App& app) {
    run_script(app, "browser-1", "location.href = '/three'; return 'ok';", std::make_shared<ScriptResult>());
  });
  until([&](const BrowserState& s) {
    auto* t = tab(s, 1);
    return t && t->title == "Three" && !t->loading;
  });
  steps->then_do([&](App& app) {
    auto url = app.current_url("browser-1").value_or("");
    EXPECT_EQ(url, server.url("/three"));
  });

  // A fragment-only navigation still ends `loading`.
  task(navigated, [this] { return browser->navigate(Browser::check_url(server.url("/three#part")).value()); });
  until([&](const BrowserState& s) {
    auto* t = tab(s, 1);
    return t && !t->loading && t->url.ends_with("#part");
  });

  // Back, forward and reload.
  steps->then_do([&](App& app) { EXPECT_TRUE(browser->history(app, "back")); });
  until([&](const BrowserState& s) {
    auto* t = tab(s, 1);
    return t && t->url == server.url("/three") && !t->loading;
  });
  steps->then_do([&](App& app) { EXPECT_TRUE(browser->history(app, "back")); });
  until([&](const BrowserState& s) {
    auto* t = tab(s, 1);
    return t && t->title == "One" && !t->loading;
  });
  steps->then_do([&](App& app) { EXPECT_TRUE(browser->history(app, "forward")); });
  until([&](const BrowserState& s) {
    auto* t = tab(s, 1);
    return t && t->title == "Three" && !t->loading;
  });
  steps->then_do([&](App& app) {
    EXPECT_TRUE(browser->history(app, "reload"));
    auto wrong = browser->history(app, "Back");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "Unknown browser action `Back`.");
  });
  until([&](const BrowserState& s) {
    auto* t = tab(s, 1);
    return t && t->title == "Three" && !t->loading;
  });

  // The page scripts in a real tab.
  auto read = std::make_shared<ScriptResult>();
  auto aimed = std::make_shared<ScriptResult>();
  auto gone = std::make_shared<ScriptResult>();
  std::vector<std::pair<std::string, std::shared_ptr<ScriptResult>>> secrets;
  task(navigated, [this] { return browser->navigate(Browser::check_url(server.url("/fixture")).value()); });
  until([&](const BrowserState& s) {
    auto* t = tab(s, 1);
    return t && t->title == "Fixture" && !t->loading;
  });
  steps->then_do([&](App& app) { run_script(app, "browser-1", "return JSON.stringify(" + read_script() + ");", read); });
  steps->then([&](App&) { return read->done; });
  steps->then_do([&](App& app) {
    run_script(app, "browser-1", "return JSON.stringify(" + aim_script(1) + ");", aimed);
    run_script(app, "browser-1", "return JSON.stringify(" + aim_script(250) + ");", gone);
  });
  steps->then([&](App&) { return aimed->done && gone->done; });
  for (std::string focus : {"pw", "q", "card", "f", "none"}) {
    auto result = std::make_shared<ScriptResult>();
    secrets.emplace_back(focus, result);
    steps->then_do([&, focus, result](App& app) {
      auto body = focus == "none" ? std::string{"document.getElementById('q').focus(); document.activeElement.blur();"}
                                  : "document.getElementById('" + focus + "').focus();";
      run_script(app, "browser-1", body + " return JSON.stringify(" + secret_field_script() + ");", result);
    });
    steps->then([result](App&) { return result->done; });
  }

  // A tab closed while it loads reports nothing more; the last tab closed
  // leaves a fresh blank one with the next id.
  task(navigated, [this] { return browser->navigate(Browser::check_url(server.url("/two")).value()); });
  for (std::uint64_t id : {1, 2, 3, 4, 6, 7, 8, 9, 10, 13}) task(closed, [this, id] { return browser->close_tab(id); });
  steps->then_do([&](App& app) {
    ASSERT_TRUE(**closed) << (**closed).error();
    EXPECT_EQ(to_record(browser->snapshot()).dump(),
              R"({"tabs":[{"id":14,"url":"about:blank","title":"","loading":false}],"active":14})");
    EXPECT_FALSE(app.has_view("browser-1"));
    EXPECT_TRUE(app.has_view("browser-14"));
  });

  run();

  EXPECT_EQ(blank_shown.x, 20000);
  EXPECT_EQ(blank_shown.width, 1000);
  EXPECT_EQ(placed_at.x, 11);
  EXPECT_EQ(placed_at.y, 20);
  EXPECT_EQ(placed_at.width, 300);
  EXPECT_EQ(placed_at.height, 200);
  EXPECT_TRUE(placed_at.visible);
  EXPECT_FALSE(after_hide.visible);
  EXPECT_EQ(after_hide.x, 11);  // the late show placed nothing
  ASSERT_TRUE(read->ok) << read->text;
  auto reading = page_from(platform::json::Json::parse(read->text));
  EXPECT_EQ(reading.title, "Fixture");
  EXPECT_EQ(reading.url, server.url("/fixture"));
  EXPECT_TRUE(reading.truncated);
  EXPECT_EQ(reading.text.size(), 20000u);
  ASSERT_EQ(reading.elements.size(), 250u);
  EXPECT_EQ(reading.elements[0], R"([0] input:password "Password")");
  EXPECT_EQ(reading.elements[1], R"([1] a "Home page")");
  EXPECT_EQ(reading.elements[2], R"([2] input:text "Search")");
  EXPECT_EQ(reading.elements[3], R"([3] input:text "")");
  EXPECT_EQ(reading.elements[4], R"([4] button:submit "B0")");
  EXPECT_EQ(reading.elements[249], R"([249] button:submit "B245")");
  ASSERT_TRUE(aimed->ok) << aimed->text;
  auto point = platform::json::Json::parse(aimed->text);
  EXPECT_TRUE(point["x"].is_number() && point["y"].is_number()) << aimed->text;
  EXPECT_EQ(gone->text, "null");
  for (const auto& [focus, result] : secrets) {
    SCOPED_TRACE(focus);
    EXPECT_TRUE(result->ok) << result->text;
    EXPECT_EQ(result->text, focus == "q" || focus == "none" ? "false" : "true");
  }
  for (const auto& url : seen) {
    EXPECT_TRUE(url.starts_with("http://127.0.0.1:") || url == "about:blank") << "[" << url << "]";
  }
}

}  // namespace
}  // namespace workspace::browser
