// The setup step and the exit path of the desktop application: the shared
// objects every command and task looks up by type are created here, once, in a
// fixed order, and the ones holding child processes are tidied up at exit.
#pragma once

#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "platform/runtime/runtime.hpp"
#include "platform/webview/app_handle.hpp"

namespace app {

// Creates and stores the shared objects, then starts the background tasks and
// the first harness start. The error is the text that stops start-up.
tl::expected<void, std::string> setup(const platform::webview::AppHandle& app,
                                      const std::shared_ptr<platform::runtime::Runtime>& runtime);

// The final exit: hangs up every terminal's shell, then kills the harness.
// Waits for neither.
void tidy_up_at_exit(const platform::webview::AppHandle& app);

}  // namespace app
