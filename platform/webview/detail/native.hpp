// The GTK objects behind one web view, for GTK-level helpers (the pet's input
// shape, the browser tabs' overlay placement). Valid only during the
// `App::with_native` call, on the GUI thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::webview {

struct NativeView {
  WebKitWebView* web_view = nullptr;
  GtkWindow* window = nullptr;    // the toplevel holding the view
  GtkOverlay* overlay = nullptr;  // the window's overlay (child views are its overlay children)
};

}  // namespace platform::webview
