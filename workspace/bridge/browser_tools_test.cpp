// The agent's browser tools on a real tab: cards answered by the test, the
// page channel scripted (WebKitGTK has none), pages from a loopback server.
#include "workspace/bridge/browser_tools.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "platform/webview/gui_steps.hpp"
#include "platform/webview/test_display.hpp"
#include "workspace/browser/test_support.hpp"

namespace workspace {
namespace {

using browser::Browser;
using browser::BrowserState;
using browser::Page;
using platform::json::Json;
using platform::webview::App;
using platform::webview::AppBuilder;
using platform::webview::testing::Steps;

TEST(DescribePage, TheReadingAsText) {
  Page page{"Shop", "http://127.0.0.1/", "Hello", {"[0] a \"Home\"", "[1] button:submit \"Buy\""}, false};
  EXPECT_EQ(describe_page(page),
            std::string{untrusted_note} +
                "\n\nTitle: Shop\nURL: http://127.0.0.1/\n\nElements (use the number with browser_click or "
                "browser_type):\n[0] a \"Home\"\n[1] button:submit \"Buy\"\n\nText:\nHello");
  Page empty{"", "about:blank", "", {}, true};
  EXPECT_EQ(describe_page(empty),
            std::string{untrusted_note} +
                "\n\nTitle: \nURL: about:blank\n\nElements (use the number with browser_click or browser_type):\n"
                "\n\nText:\n\n[Page text cut off here.]");
}

TEST(PageOrigin, WhatTheApprovalIsKeyedTo) {
  struct Case {
    std::string url;
    Result<std::optional<std::string>> origin;
  } cases[] = {
      {"http://127.0.0.1:8080/a?b#c", std::optional<std::string>{"http://127.0.0.1:8080"}},
      {"https://Example.com/", std::optional<std::string>{"https://example.com"}},
      {"about:blank", std::optional<std::string>{}},
      {"data:text/html,<p>x</p>", std::optional<std::string>{}},
      {"", tl::unexpected(std::string{"No page is open. Use browser_navigate first."})},
      {"http://exa mple.com/", tl::unexpected(std::string{"No page is open. Use browser_navigate first."})},
      {"not an address", tl::unexpected(std::string{"No page is open. Use browser_navigate first."})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(page_origin(c.url), c.origin);
  }
}

struct Card {
  std::string origin, title, detail;
};

struct Call {
  std::string method;
  Json params;
};

std::string text_of(const Json& result) { return result["content"][0]["text"].get<std::string>(); }

class BrowserTools : public ::testing::Test {
 protected:
  void SetUp() override {
    server.page("/one", "<!doctype html><title>One</title><p>one</p>");
    other.page("/away", "<!doctype html><title>Away</title><p>away</p>");
    server.hang("/forever");
    host.gate_site = [this](std::string origin, std::string title, std::string detail) -> asio::awaitable<Result<void>> {
      cards.push_back({origin, title, detail});
      auto answer = answers.empty() ? std::string{"once"} : answers.front();
      if (!answers.empty()) answers.pop_front();
      if (answer == "deny") {
        co_return tl::unexpected(std::string{"The user declined this. Don't try it another way; ask them what to do."});
      }
      if (answer == "move") {
        // The user takes a while; the page goes elsewhere meanwhile.
        (void)co_await browser->navigate(Browser::check_url(other.url("/away")).value());
        co_await browser->wait_for_load();
      }
      co_return Result<void>{};
    };
    host.open_pane = [this](std::string_view pane) { panes.emplace_back(pane); };
  }

  // The page channel: records each request and answers from `scripted`
  // (by method), else refuses as on Linux.
  void script_devtools() {
    browser->set_devtools([this](std::string, std::string method, Json params) -> asio::awaitable<Result<Json>> {
      calls.push_back({method, params});
      auto found = scripted.find(method);
      if (found == scripted.end()) co_return co_await browser::devtools("", method, params);
      co_return found->second(params);
    });
  }

  // Runs one tool and keeps its outcome for the step after.
  void tool(std::string name, Json args) {
    steps->then_do([this, name, args](App&) {
      result.reset();
      cards.clear();
      calls.clear();
      auto p = browser::testing::Pending<Result<Json>>::start(
          runtime, [this, name, args] { return call_browser_tool(*browser, host, name, args); });
      poll = [p, this]() mutable {
        if (!p.done()) return false;
        result = p.take();
        return true;
      };
    });
    steps->then([this](App&) { return poll(); });
  }
  void check(std::function<void()> body) {
    steps->then_do([body](App&) { body(); });
  }
  void expect_error(const std::string& text, std::size_t cards_shown) {
    check([this, text, cards_shown] {
      ASSERT_TRUE(result);
      ASSERT_FALSE(*result) << result->value().dump();
      EXPECT_EQ(result->error(), text);
      EXPECT_EQ(cards.size(), cards_shown);
    });
  }
  void expect_text(const std::string& text, std::size_t cards_shown) {
    check([this, text, cards_shown] {
      ASSERT_TRUE(result);
      ASSERT_TRUE(*result) << result->error();
      EXPECT_EQ(text_of(**result), text);
      EXPECT_FALSE((**result)["isError"].get<bool>());
      EXPECT_EQ(cards.size(), cards_shown);
    });
  }

  void run() { browser::testing::run_app(home.str(), runtime, steps, browser); }

  platform::webview::testing::TestDisplay display;
  browser::testing::TempHome home{"browser-tools-test"};
  browser::testing::LoopbackServer server;
  browser::testing::LoopbackServer other;
  platform::runtime::Runtime runtime{2, 1};
  std::shared_ptr<Browser> browser;
  std::shared_ptr<Steps> steps = std::make_shared<Steps>();
  ToolHost host;
  std::vector<Card> cards;
  std::deque<std::string> answers;
  std::vector<std::string> panes;
  std::vector<Call> calls;
  std::map<std::string, std::function<Result<Json>(const Json&)>> scripted;
  std::optional<Result<Json>> result;
  std::function<bool()> poll;
};

constexpr const char* linux_text = "Driving the browser is only available on Windows for now.";
constexpr const char* no_page = "No page is open. Use browser_navigate first.";

TEST_F(BrowserTools, EachToolOnLinuxAndWithAScriptedChannel) {
  const auto one = server.url("/one");

  // Without a tab every page tool says so before asking anything.
  for (const char* name : {"browser_read", "browser_screenshot", "browser_click", "browser_type", "browser_press",
                           "browser_scroll"}) {
    tool(name, Json{{"text", "x"}, {"key", "enter"}, {"element", 1}});
    expect_error(no_page, 0);
  }
  tool("browser_navigate", Json{{"url", 5}});
  expect_error("`url` must be a string.", 0);
  tool("browser_type", Json::object());
  expect_error("`text` must be a string.", 0);
  tool("browser_press", Json{{"key", nullptr}});
  expect_error("`key` must be a string.", 0);
  tool("browser_navigate", Json{{"url", " "}});
  expect_error("Enter an address.", 0);

  // about:blank opens without a card; the page tools ask nothing there.
  tool("browser_navigate", Json{{"url", "about:blank"}});
  expect_text("Loaded. Now at about:blank", 0);
  check([this] { EXPECT_EQ(panes, std::vector<std::string>{"browser"}); });
  tool("browser_scroll", Json::object());
  expect_error(linux_text, 0);

  // A site: its card, then the page.
  steps->then_do([this](App&) { answers = {"deny"}; });
  tool("browser_navigate", Json{{"url", one}});
  expect_error("The user declined this. Don't try it another way; ask them what to do.", 1);
  tool("browser_navigate", Json{{"url", one}});
  expect_text("Loaded. Now at " + one, 1);
  check([this, one] {
    EXPECT_EQ(cards[0].origin, server.origin());
    EXPECT_EQ(cards[0].title, "Open this page");
    EXPECT_EQ(cards[0].detail, one);
  });

  // On Linux each page tool ends with the channel's text after its card.
  struct LinuxCase {
    const char* name;
    Json args;
    const char* title;
    std::string detail;
    std::string error;
  };
  std::vector<LinuxCase> linux_cases{
      {"browser_read", Json::object(), "Read this page", one, linux_text},
      {"browser_screenshot", Json::object(), "Look at this page", one, linux_text},
      {"browser_scroll", Json{{"pixels", 5}}, "Scroll this page", one, linux_text},
      {"browser_click", Json{{"element", 2}, {"x", 1}, {"y", 2}}, "Click on this page", "Element 2", linux_text},
      {"browser_click", Json{{"x", 10}}, "Click on this page", "At (10, null)",
       "Give an `element` number, or `x` and `y`."},
      {"browser_click", Json{{"x", 1.5}, {"y", "2"}}, "Click on this page", "At (1.5, \"2\")",
       "Give an `element` number, or `x` and `y`."},
      {"browser_click", Json{{"x", 3}, {"y", 4}}, "Click on this page", "At (3, 4)", linux_text},
      {"browser_type", Json{{"text", std::string(2000, 'a')}}, "Type on this page", std::string(2000, 'a'), linux_text},
      {"browser_type", Json{{"text", std::string(2001, 'a')}}, "Type on this page", std::string(2001, 'a'),
       "Type at most 2000 characters at a time."},
      {"browser_press", Json{{"key", "Enter"}}, "Press a key on this page", "Enter", linux_text},
      {"browser_press", Json{{"key", "F5"}}, "Press a key on this page", "F5", "Unknown key `F5`."},
  };
  for (const auto& c : linux_cases) {
    tool(c.name, c.args);
    check([this, c] {
      SCOPED_TRACE(std::string{c.name} + " " + c.args.dump().substr(0, 40));
      ASSERT_TRUE(result);
      ASSERT_FALSE(*result);
      EXPECT_EQ(result->error(), c.error);
      ASSERT_EQ(cards.size(), 1u);
      EXPECT_EQ(cards[0].origin, server.origin());
      EXPECT_EQ(cards[0].title, c.title);
      EXPECT_EQ(cards[0].detail, c.detail);
    });
  }

  // The page leaves its site while the card is open: nothing is done.
  steps->then_do([this](App&) { answers = {"move"}; });
  tool("browser_read", Json::object());
  expect_error("The page changed while this waited for approval, so nothing was done. Check the page and try again.", 1);
  tool("browser_navigate", Json{{"url", one}});
  expect_text("Loaded. Now at " + one, 1);

  // A scripted channel: what each tool sends and answers.
  steps->then_do([this](App&) { script_devtools(); });
  steps->then_do([this](App&) {
    scripted["Runtime.evaluate"] = [](const Json& params) -> Result<Json> {
      auto expression = params["expression"].get<std::string>();
      if (expression.find("__brivaneRefs = kept") != std::string::npos) {
        return Json{{"result", {{"value", {{"title", "One"}, {"url", "http://x/"}, {"text", "one"},
                                           {"truncated", false}, {"elements", {"[0] a \"Home\""}}}}}}};
      }
      if (expression.find("scrollIntoView") != std::string::npos) {
        if (expression.find("refs[250]") != std::string::npos) return Json{{"result", {{"value", nullptr}}}};
        return Json{{"result", {{"value", {{"x", 12}, {"y", 34.5}}}}}};
      }
      if (expression.find("activeElement") != std::string::npos) return Json{{"result", {{"value", false}}}};
      return Json{{"result", {{"type", "undefined"}}}};
    };
    scripted["Page.getLayoutMetrics"] = [](const Json&) -> Result<Json> { return Json::object(); };
    scripted["Page.captureScreenshot"] = [](const Json&) -> Result<Json> { return Json{{"data", "AAAA"}}; };
    scripted["Input.dispatchMouseEvent"] = [](const Json&) -> Result<Json> { return Json::object(); };
    scripted["Input.dispatchKeyEvent"] = [](const Json&) -> Result<Json> { return Json::object(); };
    scripted["Input.insertText"] = [](const Json&) -> Result<Json> { return Json::object(); };
  });

  tool("browser_read", Json::object());
  expect_text(describe_page(Page{"One", "http://x/", "one", {"[0] a \"Home\""}, false}), 1);

  tool("browser_screenshot", Json::object());
  check([this] {
    ASSERT_TRUE(result && *result) << (result && !*result ? result->error() : "");
    Json text{{"text", std::string{untrusted_note} + " Screenshot is 1000x700."}, {"type", "text"}};
    Json image{{"data", "AAAA"}, {"mimeType", "image/jpeg"}, {"type", "image"}};
    Json expected{{"content", Json::array({text, image})}};
    EXPECT_EQ((**result).dump(), expected.dump());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].method, "Page.captureScreenshot");
    EXPECT_EQ(calls[1].params.dump(),
              R"({"clip":{"height":700.0,"scale":1,"width":1000.0,"x":0.0,"y":0.0},"format":"jpeg","quality":70})");
  });

  struct ScrollCase {
    Json args;
    std::string sent;
  };
  for (const auto& c : std::vector<ScrollCase>{{Json{{"pixels", 50000}}, "20000"},
                                               {Json{{"pixels", -50000}}, "-20000"},
                                               {Json{{"pixels", 1.5}}, "600"},
                                               {Json{{"pixels", "100"}}, "600"},
                                               {Json::object(), "600"},
                                               {Json{{"pixels", -7}}, "-7"}}) {
    tool("browser_scroll", c.args);
    check([this, c] {
      SCOPED_TRACE(c.args.dump());
      ASSERT_TRUE(result && *result);
      EXPECT_EQ(text_of(**result), "Scrolled.");
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].params["expression"], "window.scrollBy(0, " + c.sent + ")");
    });
  }

  tool("browser_click", Json{{"element", 2}, {"x", 1}, {"y", 2}});
  expect_text("Clicked. Now at " + one, 1);
  check([this] {
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].params.dump(), R"({"buttons":0,"type":"mouseMoved","x":12.0,"y":34.5})");
    EXPECT_EQ(calls[2].params.dump(),
              R"({"button":"left","buttons":1,"clickCount":1,"type":"mousePressed","x":12.0,"y":34.5})");
    EXPECT_EQ(calls[3].params.dump(),
              R"({"button":"left","buttons":0,"clickCount":1,"type":"mouseReleased","x":12.0,"y":34.5})");
  });
  tool("browser_click", Json{{"element", 250}});
  expect_error("Element 250 is gone. Use browser_read to get fresh element numbers.", 1);

  tool("browser_type", Json{{"text", std::string(2000, 'b')}});
  expect_text("Typed.", 1);
  check([this] {
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].method, "Input.insertText");
    EXPECT_EQ(calls[1].params["text"], std::string(2000, 'b'));
  });
  steps->then_do([this](App&) {
    scripted["Runtime.evaluate"] = [](const Json&) -> Result<Json> { return Json{{"result", {{"value", true}}}}; };
  });
  tool("browser_type", Json{{"text", "hunter2"}});
  expect_error("Refused: that field takes a password or other secret. Ask the user to fill it in.", 1);
  check([this] { EXPECT_EQ(calls.size(), 1u); });
  steps->then_do([this](App&) {
    scripted["Runtime.evaluate"] = [](const Json&) -> Result<Json> {
      return Json{{"exceptionDetails", {{"text", "Uncaught"}}}};
    };
  });
  tool("browser_scroll", Json::object());
  expect_error("Uncaught", 1);

  tool("browser_press", Json{{"key", "Enter"}});
  expect_text("Pressed. Now at " + one, 1);
  check([this] {
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].params.dump(),
              R"({"code":"Enter","key":"Enter","text":"\r","type":"keyDown","windowsVirtualKeyCode":13})");
    EXPECT_EQ(calls[1].params.dump(), R"({"code":"Enter","key":"Enter","type":"keyUp","windowsVirtualKeyCode":13})");
  });

  // `wait_for_load` on a clock of the test's own: 500 ms on a page that is
  // not loading, then polls every 100 ms up to 15 s on one that never ends.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  auto slept = std::make_shared<std::vector<long>>();
  auto waited = std::make_shared<std::vector<long>>();
  auto done = std::make_shared<bool>(false);
  auto wait = [=, this] {
    steps->then_do([=, this](App&) {
      *done = false;
      slept->clear();
      runtime.spawn("wait", [=, this]() -> asio::awaitable<void> {
        co_await browser->wait_for_load();
        *done = true;
      });
    });
    steps->then([=](App&) { return *done; });
    steps->then_do([=](App&) { waited->push_back(static_cast<long>(slept->size())); });
  };
  steps->then_do([=, this](App&) {
    browser->set_clock({[now, slept](std::chrono::milliseconds step) -> asio::awaitable<void> {
                          slept->push_back(static_cast<long>(step.count()));
                          *now += step;
                          co_return;
                        },
                        [now] { return *now; }});
  });
  wait();
  steps->then_do([this](App&) {
    runtime.spawn("navigate", [this]() -> asio::awaitable<void> {
      (void)co_await browser->navigate(Browser::check_url(server.url("/forever")).value());
    });
  });
  steps->then([this](App&) { return browser->is_loading(); });
  wait();

  run();
  ASSERT_EQ(waited->size(), 2u);
  EXPECT_EQ((*waited)[0], 1);        // 500 ms, not loading
  EXPECT_EQ((*waited)[1], 1 + 145);  // 500 ms, then 100 ms until 15 s
}

}  // namespace
}  // namespace workspace
