// The application context: the compiled-in declaration the desktop application
// is built from (product, the windows "main" and "pet", the pages' content
// security policy, each window's grants over the built-in window, dialog and
// opener commands, and the embedded front end). Constants only; building it
// touches no GTK, so any thread may call it (the entry point uses a thread of
// its own). The pet window's native helpers live beside it, not here.
#pragma once

#include <string_view>

#include "platform/webview/app.hpp"

namespace frontend::native {

// The GResource folder that holds the built front end (index.html, overlay.html
// and assets/).
inline constexpr std::string_view assets_root = "/dev/brivane/desktop/frontend";

// The context with every setting that differs from the layer's defaults, its
// pages served from the front end embedded in this executable (registered with
// GIO before this returns). Links the front-end build: frontend_native.
platform::webview::Context application_context();

// The same declaration without the embedded front end: `assets_root` names it,
// but nothing registers it. Programs that serve pages of their own (the web-view
// layer's probe) replace `assets_root`. Links frontend_context only.
platform::webview::Context declared_context();

}  // namespace frontend::native
