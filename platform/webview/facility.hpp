// The layer's built-in page commands and the rules that gate them. Pure
// functions, no GTK: app.cpp runs the commands, these decide.
//
// Built-in command names (the page reaches them through `window.__BRIVANE__.invoke`;
// frontend/src/bridge/native.ts wraps them). Window commands act on the
// calling page's own window; positions and sizes are physical pixels.
//
//   plugin:app|name, plugin:app|version, plugin:app|identifier  -> text
//   plugin:event|listen {event}, plugin:event|unlisten {event}  -> null
//   plugin:event|emit {event, payload}                          -> null (every app page)
//   plugin:event|emit_to {target, event, payload}               -> null (one label)
//   plugin:window|close, minimize, toggle_maximize,
//     internal_toggle_maximize, start_dragging                  -> null
//   plugin:window|set_position {x, y}                           -> null
//   plugin:window|outer_position, inner_position                -> {x, y}
//   plugin:window|outer_size, inner_size                        -> {width, height}
//   plugin:window|scale_factor                                  -> number
//   plugin:window|available_monitors                            -> [Monitor]
//   plugin:window|primary_monitor                               -> Monitor or null
//   plugin:window|is_maximized, is_minimized, is_visible,
//     is_focused, is_decorated                                  -> boolean
//   plugin:window|title                                         -> text
//   plugin:dialog|open {directory?, multiple?, title?, defaultPath?, filters?}
//                                                               -> path, [path] or null
//   plugin:dialog|save {title?, defaultPath?, filters?}         -> path or null
//   plugin:opener|open_url {url}                                -> null
//   plugin:opener|reveal_item_in_dir {path}                     -> null
//
// Monitor: {name, position: {x, y}, size: {width, height}, scaleFactor}.
// Filter: {name, extensions: ["png", ...]} (file_dialog.hpp).
// Event "window:moved" {x, y} goes to a window's own page when it moves.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform::webview {

inline constexpr std::string_view facility_prefix = "plugin:";
inline constexpr std::string_view moved_event = "window:moved";

// Every built-in command, for "not found" decisions.
const std::set<std::string, std::less<>>& facility_commands();

// The set every app window holds: app queries, events, window queries and the
// maximize toggle a double click on a drag region uses.
const std::set<std::string, std::less<>>& default_grants();

using Grants = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

// Whether `label` may call the built-in `command` under `grants`.
bool is_granted(const Grants& grants, std::string_view label, std::string_view command);

// The text a refused built-in command is answered with.
std::string refusal_text(std::string_view command, std::string_view label);

// Whether `url` matches one of the opener's patterns ("https://*", "mailto:*"):
// a pattern is a literal prefix followed by "*". Comparison of the scheme is
// case-insensitive, as URL schemes are.
bool opener_allows(const std::vector<std::string>& scope, std::string_view url);

// Whether a label names a browser tab rather than an app window.
bool is_tab_label(std::string_view label);

}  // namespace platform::webview
