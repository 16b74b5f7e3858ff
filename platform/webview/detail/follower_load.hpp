// A page that waits for another window's page (`WindowDecl::load_after`),
// so that two pages do not compete for the machine while the first comes up.
// GUI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace platform::webview::detail {

struct AppCore;

// Loads `url` into the view of the window labelled `label` once `leader`'s
// page has loaded and its first content is on the screen, or once the leader
// can no longer get there.
void load_after(WebKitWebView* leader, std::weak_ptr<AppCore> core, std::string label, std::string url);

}  // namespace platform::webview::detail
