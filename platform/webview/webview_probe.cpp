// A small program that runs the web-view layer with the application's own
// windows, grants and content security policy, serving probe pages instead of
// the front end. The end-to-end rig drives it with WebDriver to check what the
// layer promises the pages: the scheme, invoke, events in order, the grants,
// the opener's scope and the refusal of browser tabs.
//
// Its commands, besides the layer's built-in ones:
//   probe_echo {value}              -> value
//   probe_fail {text}               -> rejected with text
//   probe_emit {event, count, target?}
//                                   -> null, answered from a worker thread after
//                                      emitting {n: 0..count-1} from it
//   probe_show {label}              -> null, shows a window
//   probe_tab {url}                 -> opens the child view "browser-1" at url
//   probe_script {label, body}      -> {ok, text}: runs an async function body
//                                      in that view's page
//   probe_calls                     -> ["label name", ...] every call seen
//
// With `--frontend` (when the front end was built) it serves the application's
// real pages instead, to see them load under the policy.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/native/context.hpp"
#include "platform/json/json.hpp"
#include "platform/webview/app.hpp"
#include "platform/webview/gui_steps.hpp"

extern "C" void webview_probe_register_resource(void);

namespace {

namespace wv = platform::webview;
using platform::json::Json;

struct Probe {
  wv::App* app = nullptr;
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<std::jthread> workers;
};

wv::JsonText script_answer(const wv::testing::ScriptResult& result) {
  return Json{{"ok", result.ok}, {"text", result.text}};
}

bool handle(Probe& probe, wv::Invocation& call) {
  {
    std::lock_guard guard{probe.lock};
    probe.calls.push_back(call.label + " " + call.name);
  }
  const auto& args = call.args;
  auto& responder = call.responder;
  if (call.name == "probe_echo") {
    responder.resolve(args.value("value", Json(nullptr)));
  } else if (call.name == "probe_fail") {
    responder.reject(args.value("text", std::string{}));
  } else if (call.name == "probe_emit") {
    auto handle = probe.app->handle();
    auto event = args.value("event", std::string{"probe-tick"});
    auto count = args.value("count", 1);
    auto target = args.value("target", std::string{});
    std::lock_guard guard{probe.lock};
    probe.workers.emplace_back([handle, event, count, target, responder] {
      for (int n = 0; n < count; ++n) {
        if (target.empty()) handle.emit(event, Json{{"n", n}});
        else handle.emit_to(target, event, Json{{"n", n}});
      }
      responder.resolve(nullptr);
    });
  } else if (call.name == "probe_show") {
    auto shown = probe.app->show(args.value("label", std::string{}));
    if (shown) responder.resolve(nullptr);
    else responder.reject(shown.error());
  } else if (call.name == "probe_tab") {
    wv::ChildViewDecl decl;
    decl.label = "browser-1";
    decl.url = args.value("url", std::string{"about:blank"});
    decl.on_navigation = [](std::string_view) { return true; };
    auto added = probe.app->add_child_view("main", std::move(decl));
    auto placed = added ? probe.app->set_view_bounds("browser-1", wv::Bounds{40, 80, 640, 360}) : added;
    if (placed) responder.resolve(nullptr);
    else responder.reject(placed.error());
  } else if (call.name == "probe_script") {
    wv::testing::run_script(*probe.app, args.value("label", std::string{}), args.value("body", std::string{}),
                            [responder](wv::testing::ScriptResult result) { responder.resolve(script_answer(result)); });
  } else if (call.name == "probe_calls") {
    std::lock_guard guard{probe.lock};
    responder.resolve(Json(probe.calls));
  } else {
    return false;
  }
  return true;
}

}  // namespace

wv::Context probe_context(const std::vector<std::string>& args) {
#ifdef WEBVIEW_PROBE_FRONTEND
  for (const auto& arg : args) {
    if (arg == "--frontend") return frontend::native::application_context();
  }
#else
  (void)args;
#endif
  webview_probe_register_resource();
  auto context = frontend::native::declared_context();
  context.assets_root = "/dev/brivane/desktop/probe";
  return context;
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto context = probe_context(args);

  auto probe = std::make_shared<Probe>();
  wv::AppBuilder builder;
  builder.args(args)
      .setup([probe](wv::App& app) -> tl::expected<void, std::string> {
        probe->app = &app;
        return {};
      })
      .on_command([probe](wv::Invocation call) { return handle(*probe, call); })
      .on_window_event([](wv::App& app, const wv::WindowEvent& event) {
        if (event.kind == wv::WindowEventKind::close_requested && event.label == "main") app.exit(0);
      });
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "webview_probe: %s\n", app.error().c_str());
    return 1;
  }
  int code = (*app)->run();
  std::lock_guard guard{probe->lock};
  probe->workers.clear();  // joins
  return code;
}
