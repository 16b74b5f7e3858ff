// The native side of the pet window: its input shape from the pet page's hit
// areas, showing and hiding it for the main page, bringing the main window
// forward, and the pet commands. Everything but `pet_drag`'s body runs on the
// GUI thread inside the command dispatcher; `pet_drag` only posts its request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/command/command.hpp"
#include "frontend/native/overlay_rect.hpp"
#include "platform/webview/app.hpp"

namespace overlay {

inline constexpr const char* pet_label = "pet";
inline constexpr const char* main_label = "main";

// Sets the input shape of the window "pet" from `rects`; nothing happens
// without that window, and a failure to reach it is ignored.
void apply_input_shape(platform::webview::App& app, std::vector<Rect> rects);

void pet_set_hit_rects(platform::webview::App& app, HitRects& hit_rects, std::vector<Rect> rects);
tl::expected<void, std::string> pet_set_visible(platform::webview::App& app, const HitRects& hit_rects, bool visible);
tl::expected<void, std::string> pet_focus_main(platform::webview::App& app);

// `pet_set_hit_rects`, `pet_set_visible`, `pet_focus_main` and `pet_drag`.
app::Commands pet_commands();

}  // namespace overlay
