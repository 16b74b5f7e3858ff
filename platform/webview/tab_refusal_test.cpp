// A child web view labelled "browser-1" holds a web page, not the app: nothing
// its page sends reaches a command (built-in or the program's), it gets no
// `window.__BRIVANE__`, it can never load the app's own scheme, and native
// events never reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/runtime/gui.hpp"
#include "platform/webview/app.hpp"
#include "platform/webview/gui_steps.hpp"
#include "platform/webview/test_display.hpp"

namespace platform::webview {
namespace {

using testing::run_script;
using testing::ScriptResult;
using testing::Steps;

constexpr const char* tab = "browser-1";

std::string data_page(const std::string& title) {
  return "data:text/html,<!doctype html><title>" + title + "</title><p>" + title + "</p>";
}

Context small_context(const std::string& config_home) {
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
  Context context;
  context.product = Product{"Tab test", "0.0.1", "", "dev.brivane.tab-test", "tab-test"};
  WindowDecl main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Tab test";
  main.inner_size = {800, 600};
  context.windows = {main};
  context.grants = {{"main", {}}};
  context.opener_scope = {"https://*"};
  context.assets_root = "/dev/brivane/tab-test";  // nothing there: the main page is irrelevant here
  return context;
}

// What the tab's page tries: every road into the app it could find.
constexpr const char* attempts = R"JS(
  const out = {
    bridge: typeof window.__BRIVANE__,
    handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brivane),
    replies: []
  };
  const names = ['probe_command', 'plugin:event|listen', 'plugin:event|emit', 'plugin:event|emit_to',
                 'plugin:app|name', 'plugin:opener|open_url', 'plugin:window|close', 'no_such_command'];
  for (const cmd of names) {
    const args = { event: 'tick', target: 'main', payload: 1, url: 'https://example.invalid/' };
    try {
      const reply = await window.webkit.messageHandlers.brivane.postMessage(JSON.stringify({ cmd, args }));
      out.replies.push({ cmd, ok: true, text: String(reply) });
    } catch (error) {
      out.replies.push({ cmd, ok: false, text: String(error && error.message !== undefined ? error.message : error) });
    }
  }
  // A page that imitates the bridge's delivery hook learns nothing either.
  window.__BRIVANE__ = { __deliver: function (batch) { window.__delivered = batch; } };
  window.__delivered = null;
  // WebKit may already refuse these in the page; the layer must refuse them
  // when it does not.
  try { window.open('brivane://app/index.html'); } catch (error) {}
  try { location.href = 'brivane://app/index.html'; } catch (error) {}
  return JSON.stringify(out);
)JS";

TEST(TabRefusal, NothingATabSendsReachesTheApp) {
  testing::TestDisplay display;
  auto config_home = std::filesystem::temp_directory_path() / ("tab-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(config_home);

  std::vector<std::string> handled;          // every call the program's handler saw
  std::vector<std::string> loads;            // every address a tab load started or finished with
  std::vector<std::string> finished;         // every address a tab load finished with
  std::vector<std::string> navigations;      // every address the tab's navigation rule was asked about
  std::vector<std::string> new_windows;
  auto tried = std::make_shared<ScriptResult>();
  auto after = std::make_shared<ScriptResult>();
  std::string load_error;
  bool delivered = false;
  const auto second = data_page("second");

  Steps steps;
  steps.then_do([&](App& app) {
         ChildViewDecl decl;
         decl.label = tab;
         decl.url = data_page("first");
         decl.on_navigation = [&](std::string_view url) {
           navigations.emplace_back(url);
           return true;
         };
         decl.on_new_window = [&](std::string_view url) { new_windows.emplace_back(url); };
         decl.on_page_load = [&](PageLoad event, std::string_view url) {
           loads.emplace_back(url);
           if (event != PageLoad::started) finished.emplace_back(url);
         };
         auto added = app.add_child_view("main", std::move(decl));
         ASSERT_TRUE(added) << added.error();
       })
      .then([&](App&) { return std::find(finished.begin(), finished.end(), data_page("first")) != finished.end(); })
      .then_do([&](App& app) { run_script(app, tab, attempts, tried); })
      .then([&](App&) { return tried->done; })
      .then_do([&](App& app) {
        // Native events to every window and to the tab's label by name; the
        // two hops below run after the layer's own delivery would have.
        app.handle().emit("tick", json::Json{{"n", 1}});
        app.handle().emit_to(tab, "tick", json::Json{{"n", 2}});
        runtime::post_to_gui([&] { runtime::post_to_gui([&] { delivered = true; }); });
      })
      .then([&](App&) { return delivered; })
      .then_do([&](App& app) { run_script(app, tab, "return JSON.stringify(window.__delivered);", after); })
      .then([&](App&) { return after->done; })
      .then_do([&](App& app) {
        auto refused = app.load_url(tab, "brivane://app/index.html");
        if (!refused) load_error = refused.error();
        ASSERT_TRUE(app.load_url(tab, second));
      })
      .then([&](App&) { return std::find(finished.begin(), finished.end(), second) != finished.end(); });

  AppBuilder builder;
  builder.on_command([&](Invocation call) {
    handled.push_back(call.label + " " + call.name);
    call.responder.resolve(nullptr);
    return true;
  });
  auto run = testing::run_steps(small_context(config_home.string()), std::move(steps), {}, std::move(builder));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(*run, 0);

  ASSERT_TRUE(tried->ok) << tried->text;
  auto out = json::Json::parse(tried->text);
  EXPECT_EQ(out["bridge"], "undefined");
  // The handler exists so that a tab's attempt gets an answer, not silence.
  EXPECT_EQ(out["handler"], "object");
  ASSERT_EQ(out["replies"].size(), 8u);
  for (const auto& reply : out["replies"]) {
    SCOPED_TRACE(reply.dump());
    EXPECT_FALSE(reply["ok"].get<bool>());
    EXPECT_EQ(reply["text"], "Pages can't call the app.");
  }
  EXPECT_TRUE(handled.empty()) << handled.front();

  EXPECT_FALSE(load_error.empty());
  for (const auto& url : loads) EXPECT_FALSE(url.starts_with("brivane:")) << url;
  for (const auto& url : navigations) EXPECT_FALSE(url.starts_with("brivane:")) << url;
  EXPECT_TRUE(new_windows.empty()) << new_windows.front();

  ASSERT_TRUE(after->ok) << after->text;
  EXPECT_EQ(after->text, "null");

  std::filesystem::remove_all(config_home);
}

}  // namespace
}  // namespace platform::webview
