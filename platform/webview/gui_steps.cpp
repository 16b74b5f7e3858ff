#include "platform/webview/gui_steps.hpp"

#include <glib.h>

#include "platform/webview/detail/gobject.hpp"
#include "platform/webview/detail/native.hpp"

namespace platform::webview::testing {

struct Steps::Runner {
  App* app = nullptr;
  std::deque<Step> steps;

  static gboolean poll(gpointer data) noexcept {
    auto* runner = static_cast<Runner*>(data);
    try {
      while (!runner->steps.empty() && runner->steps.front()(*runner->app)) runner->steps.pop_front();
    } catch (...) {
      runner->steps.clear();
    }
    if (!runner->steps.empty()) return G_SOURCE_CONTINUE;
    runner->app->exit(0);
    delete runner;
    return G_SOURCE_REMOVE;
  }
};

Steps& Steps::then(Step step) {
  steps_.push_back(std::move(step));
  return *this;
}

Steps& Steps::then_do(std::function<void(App&)> work) {
  return then([work = std::move(work)](App& app) {
    work(app);
    return true;
  });
}

void Steps::start(App& app) {
  auto* runner = new Runner{&app, std::move(steps_)};
  g_timeout_add(5, &Runner::poll, runner);
}

tl::expected<int, std::string> run_steps(Context context, Steps steps, std::function<void(App&)> prepare,
                                         AppBuilder builder) {
  auto held = std::make_shared<Steps>(std::move(steps));
  builder.setup([held, prepare = std::move(prepare)](App& app) -> tl::expected<void, std::string> {
    if (prepare) prepare(app);
    held->start(app);
    return {};
  });
  auto app = builder.build(std::move(context));
  if (!app) return tl::unexpected(app.error());
  int code = (*app)->run();
  (*app)->handle().release_state();
  return code;
}

namespace {

struct ScriptCall {
  std::function<void(ScriptResult)> done;
};

void on_script_done(GObject* source, GAsyncResult* async, gpointer data) noexcept {
  std::unique_ptr<ScriptCall> call{static_cast<ScriptCall*>(data)};
  detail::GErrorPtr error;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, error.out());
  ScriptResult result;
  if (!value) {
    result.ok = false;
    result.text = error.message();
  } else {
    auto held = detail::GPtr<JSCValue>::adopt(value);
    detail::GStr text{jsc_value_to_string(value)};
    result.ok = true;
    result.text = text.str();
  }
  result.done = true;
  try {
    call->done(std::move(result));
  } catch (...) {
    g_warning("a script's completion failed");
  }
}

}  // namespace

void run_script(App& app, const std::string& label, const std::string& body,
                std::function<void(ScriptResult)> done) {
  auto started = app.with_native(label, [&](const NativeView& view) {
    webkit_web_view_call_async_javascript_function(view.web_view, body.c_str(), static_cast<gssize>(body.size()),
                                                   nullptr, nullptr, nullptr, nullptr, on_script_done,
                                                   new ScriptCall{done});
  });
  if (!started) done(ScriptResult{true, false, started.error()});
}

void run_script(App& app, const std::string& label, const std::string& body, std::shared_ptr<ScriptResult> result) {
  run_script(app, label, body, [result](ScriptResult answer) { *result = std::move(answer); });
}

}  // namespace platform::webview::testing
