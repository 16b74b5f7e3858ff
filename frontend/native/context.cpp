#include "frontend/native/context.hpp"

#include <string>

#include "frontend/native/icon.hpp"
#include "platform/version.hpp"
#include "platform/webview/assets.hpp"
#include "platform/webview/facility.hpp"

namespace frontend::native {

namespace wv = platform::webview;

namespace {

wv::WindowDecl main_window() {
  wv::WindowDecl w;
  w.label = "main";
  w.page = "index.html";
  w.title = "Brivane";
  w.inner_size = {1440, 900};
  w.min_size = wv::Size{960, 600};
  w.resizable = true;
  // The page draws its own title bar with a drag region and window buttons.
  w.decorations = false;
  w.background = wv::Rgba{0x16, 0x16, 0x16, 0xff};
  w.shadow = true;
  w.visible = true;
  w.focused = true;
  w.background_throttling = false;
  return w;
}

wv::WindowDecl pet_window() {
  wv::WindowDecl w;
  w.label = "pet";
  w.page = "overlay.html";
  w.title = "Brivane pet";
  w.inner_size = {360, 560};
  w.resizable = false;
  w.decorations = false;
  w.transparent = true;
  w.always_on_top = true;
  w.all_workspaces = true;
  w.skip_taskbar = true;
  w.shadow = false;
  // Hidden until the main page asks for it; its page still loads and runs, and
  // its timers keep running while hidden.
  w.visible = false;
  w.focused = false;
  w.background_throttling = false;
  // Its page and web process come up once the main page has painted, so they
  // do not slow the main page's start.
  w.load_after = "main";
  return w;
}

// The directives of the pages' policy. Our IPC rides on script message
// handlers, which no policy governs, so connect-src names only our own origin;
// there is no local-file scheme, so img-src needs nothing beyond the pages'
// own origin and inline data. No development-server entry ships.
std::string content_security_policy() {
  std::string origin{wv::asset_origin};
  return "default-src 'self'; img-src 'self' data: " + origin + "; style-src 'self' 'unsafe-inline'; connect-src " +
         origin;
}

wv::Grants window_grants() {
  return {
      {"main",
       {"plugin:window|close", "plugin:window|minimize", "plugin:window|toggle_maximize",
        "plugin:window|start_dragging", "plugin:dialog|open", "plugin:opener|open_url",
        "plugin:opener|reveal_item_in_dir"}},
      {"pet", {"plugin:window|set_position"}},
  };
}

}  // namespace

wv::Context declared_context() {
  wv::Context context;
  context.product = wv::Product{
      .name = "Brivane",
      .version = std::string{platform::version},
      .description = "Desktop client for the Brivane harness",
      .identifier = "dev.brivane.desktop",
      .package_name = "brivane-desktop",
  };
  context.windows = {main_window(), pet_window()};
  context.csp = content_security_policy();
  context.grants = window_grants();
  context.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  context.assets_root = std::string{assets_root};
  context.icon_rgba = window_icon_rgba();
  context.icon_size = icon_size;
  return context;
}

}  // namespace frontend::native
