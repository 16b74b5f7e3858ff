// Test support for the layer's GUI tests: a list of steps run one after the
// other on the running application's GUI loop, each polled until it reports
// that it is done, an application run that goes through them, and a script
// runner that reads a page's answer. Not part of the shipped layer.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/webview/app.hpp"

namespace platform::webview::testing {

// A step is called again on every poll until it returns true. The last step's
// completion ends the application's run with exit code 0.
using Step = std::function<bool(App&)>;

class Steps {
 public:
  Steps& then(Step step);
  // A step that runs once.
  Steps& then_do(std::function<void(App&)> work);
  // Starts polling on the GUI loop; call from the setup hook.
  void start(App& app);

 private:
  struct Runner;
  std::deque<Step> steps_;
};

// Builds the application from `context` with `builder` (whose setup hook it
// replaces), and runs it: its setup hook calls `prepare`, when given, and
// starts `steps`. The run's exit code once the last step is done, or why the
// application could not be built. The application's state store is emptied
// after the run, so the next one starts afresh.
tl::expected<int, std::string> run_steps(Context context, Steps steps, std::function<void(App&)> prepare = {},
                                         AppBuilder builder = {});

// The result of running an async function body in a view's page: the text of
// what it returned (a string as it is, anything else as JavaScript's String()),
// or the JavaScript exception's message.
struct ScriptResult {
  bool done = false;
  bool ok = false;
  std::string text;
};

// Runs `body` as the body of an async function in the page of `label` and
// calls `done` on the GUI thread when it ends.
void run_script(App& app, const std::string& label, const std::string& body,
                std::function<void(ScriptResult)> done);

// The same, filling `result` (poll `result->done` from a step).
void run_script(App& app, const std::string& label, const std::string& body, std::shared_ptr<ScriptResult> result);

}  // namespace platform::webview::testing
