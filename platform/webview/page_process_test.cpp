// Two app windows whose pages share one web process: each page's calls are
// still its own (label, grants), a reload of either page leaves the other's
// bridge working (calls and events), and when the shared process dies both
// pages are loaded again with working bridges.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/webview/app.hpp"
#include "platform/webview/gui_steps.hpp"
#include "platform/webview/test_display.hpp"

extern "C" void webview_probe_register_resource(void);

namespace platform::webview {
namespace {

using testing::run_script;
using testing::ScriptResult;
using testing::Steps;

constexpr auto patience = std::chrono::seconds{60};

// {pid: (parent, name)} of every process.
std::map<int, std::pair<int, std::string>> process_table() {
  std::map<int, std::pair<int, std::string>> table;
  for (const auto& entry : std::filesystem::directory_iterator{"/proc"}) {
    auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file{entry.path() / "stat"};
    std::string stat{std::istreambuf_iterator<char>{file}, {}};
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &parent) != 2 || state == 'Z') continue;
    table[std::stoi(name)] = {parent, stat.substr(open + 1, close - open - 1)};
  }
  return table;
}

// The live web processes below this one.
std::set<int> web_processes() {
  auto table = process_table();
  std::set<int> ours{::getpid()};
  std::set<int> found;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, entry] : table) {
      if (ours.contains(pid) || !ours.contains(entry.first)) continue;
      ours.insert(pid);
      grew = true;
      if (entry.second.starts_with("WebKitWebProces")) found.insert(pid);
    }
  }
  return found;
}

Context two_windows(const std::string& config_home, const std::string& load_after) {
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
  webview_probe_register_resource();
  Context context;
  context.product = Product{"Page process test", "0.0.1", "", "dev.brivane.page-process-test", "page-process-test"};
  WindowDecl main;
  main.label = "main";
  main.page = "index.html";
  main.title = "main";
  main.inner_size = {600, 400};
  WindowDecl pet = main;
  pet.label = "pet";
  pet.page = "overlay.html";
  pet.title = "pet";
  pet.inner_size = {200, 200};
  pet.load_after = load_after;
  context.windows = {main, pet};
  context.grants = {{"main", {"plugin:window|minimize"}}, {"pet", {}}};
  context.assets_root = "/dev/brivane/desktop/probe";
  return context;
}

// What a page proves of its bridge: who the app says called, a refused or
// allowed built-in, and an event the app emitted to it before answering.
constexpr const char* bridge_check = R"JS(
  const bridge = window.__BRIVANE__;
  const caller = await bridge.invoke('whoami', {});
  let grant;
  try { await bridge.invoke('plugin:window|minimize', {}); grant = 'allowed'; } catch (error) { grant = String(error); }
  let heard;
  const seen = new Promise((done) => { heard = done; });
  const stop = await bridge.listen('ping', (message) => heard(message.payload.to));
  await bridge.invoke('ping', {});
  const to = await seen;
  stop();
  return JSON.stringify([caller, grant, to]);
)JS";

std::string expected_check(const std::string& label) {
  auto grant = label == "main" ? std::string{"allowed"}
                               : "plugin:window|minimize not allowed on window \"" + label + "\"";
  return json::Json{label, grant, label}.dump();
}

// A document answers once: after a reload or a crash only the new one does.
constexpr const char* loaded = R"JS(
  if (window.__seenByTest) return 'the old document';
  if (document.readyState !== 'complete') return document.readyState;
  window.__seenByTest = true;
  return location.href + ' ' + document.readyState + ' ' + typeof window.__BRIVANE__;
)JS";

std::string loaded_text(const std::string& label) {
  return std::string{"brivane://app/"} + (label == "main" ? "index.html" : "overlay.html") + " complete object";
}

TEST(PageProcess, TwoPagesShareOneProcessAndSurviveEachOthersReloadAndItsCrash) {
  testing::TestDisplay display;
  auto config_home = std::filesystem::temp_directory_path() / ("page-process-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(config_home);

  // Both pages at once, and the second only once the first has painted, as
  // the application's pet waits for its main page.
  for (const std::string load_after : {"", "main"}) {
    SCOPED_TRACE("load_after: " + load_after);
    std::map<std::string, std::vector<std::string>> checks;  // label -> each bridge check's answer
    std::vector<std::size_t> process_counts;                 // after the start, the reloads and the crash
    std::string failure;
    std::set<int> killed;
    std::optional<AppHandle> handle;
    auto result = std::make_shared<ScriptResult>();

    // A step that waits past the deadline gives up, and so do the rest.
    auto deadline = std::chrono::steady_clock::now() + patience;
    auto late = [&](const std::string& what) {
      if (failure.empty() && std::chrono::steady_clock::now() > deadline) failure = "gave up waiting for " + what;
      return !failure.empty();
    };

    // A step that runs `script` in `label`'s page, again each time `take`
    // refuses the result, until it accepts one.
    auto until = [&](const std::string& label, const char* script, std::function<bool(const ScriptResult&)> take,
                     const std::string& what) -> testing::Step {
      return [&, label, script, take, what, asked = false](App& app) mutable {
        if (!asked) {
          *result = {};
          run_script(app, label, script, result);
          asked = true;
          return false;
        }
        if (!result->done) return late(what);
        if (take(*result)) return true;
        asked = false;
        return late(what);
      };
    };
    // Until `label`'s page has loaded a new document and defined the bridge.
    auto wait_loaded = [&](const std::string& label) {
      return until(label, loaded, [label](const ScriptResult& r) { return r.ok && r.text == loaded_text(label); },
                   "the page of " + label + " to load");
    };
    auto check = [&](const std::string& label) {
      return until(label, bridge_check, [&checks, label](const ScriptResult& r) {
        checks[label].push_back(r.ok ? r.text : "failed: " + r.text);
        return true;
      }, "the bridge check of " + label);
    };
    auto count_processes = [&](App&) { process_counts.push_back(web_processes().size()); };

    Steps steps;
    steps.then(wait_loaded("main"))
        .then(wait_loaded("pet"))
        .then(check("main"))
        .then(check("pet"))
        .then_do(count_processes)
        // One page reloads; the other answers and hears events throughout.
        .then_do([&](App& app) { ASSERT_TRUE(app.reload("pet")); })
        .then(check("main"))
        .then(wait_loaded("pet"))
        .then(check("pet"))
        .then_do([&](App& app) { ASSERT_TRUE(app.reload("main")); })
        .then(check("pet"))
        .then(wait_loaded("main"))
        .then(check("main"))
        .then_do(count_processes)
        // The shared process dies: both pages come back.
        .then_do([&](App&) {
          killed = web_processes();
          if (killed.size() != 1) failure = "expected one web process to kill, found " + std::to_string(killed.size());
          for (int pid : killed) ::kill(pid, SIGKILL);
        })
        .then([&](App&) {
          auto now = web_processes();
          return std::none_of(killed.begin(), killed.end(), [&](int pid) { return now.contains(pid); }) ||
                 late("the killed process to end");
        })
        .then(wait_loaded("main"))
        .then(wait_loaded("pet"))
        .then(check("main"))
        .then(check("pet"))
        .then_do(count_processes);

    AppBuilder builder;
    builder.on_command([&](Invocation call) {
      if (call.name == "whoami") {
        call.responder.resolve(json::Json(call.label));
      } else if (call.name == "ping") {
        // Through the handle, as the program's other threads emit; the
        // event reaches the page before the answer.
        handle->emit_to(call.label, "ping", json::Json{{"to", call.label}});
        call.responder.resolve(nullptr);
      } else {
        return false;
      }
      return true;
    });
    auto run = testing::run_steps(two_windows(config_home.string(), load_after), std::move(steps),
                                  [&](App& app) { handle = app.handle(); }, std::move(builder));
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(*run, 0);

    EXPECT_EQ(failure, "");
    EXPECT_EQ(process_counts, (std::vector<std::size_t>{1, 1, 1}));
    for (const std::string label : {"main", "pet"}) {
      SCOPED_TRACE(label);
      EXPECT_EQ(checks[label], std::vector<std::string>(4, expected_check(label)));
    }
  }
  std::filesystem::remove_all(config_home);
}

}  // namespace
}  // namespace platform::webview
