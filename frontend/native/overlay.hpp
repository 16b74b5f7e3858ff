// The native side of the pet window: its input shape from the pet page's hit
// areas, showing and hiding it for the main page (the first show once the page
// has placed the window), bringing the main window forward, and the pet
// commands. Everything but `pet_drag`'s body runs on the GUI thread inside the
// command dispatcher; `pet_drag` only posts its request.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/command/command.hpp"
#include "frontend/native/overlay_rect.hpp"
#include "platform/webview/app.hpp"

namespace overlay {

inline constexpr const char* pet_label = "pet";
inline constexpr const char* main_label = "main";

// Sets the input shape of the window "pet" from `rects`, and what of the
// window shows while the screen is not composited; nothing happens without
// that window, and a failure to reach it is ignored.
void apply_input_shape(platform::webview::App& app, std::vector<Rect> rects);

// A pet page sends its first hit areas once it has placed its window; a page
// that has not done so after this long gets its window shown where it is.
inline constexpr std::chrono::milliseconds first_show_limit{10'000};

// The window's first show: asked for before the page's first hit areas, it
// waits for them, so the window first appears where it stays rather than at
// the window system's default place and then jumps. The setup step creates it
// beside `HitRects`. GUI thread only.
class FirstShow {
 public:
  explicit FirstShow(std::chrono::milliseconds limit = first_show_limit) : limit_(limit) {}
  FirstShow(const FirstShow&) = delete;
  FirstShow& operator=(const FirstShow&) = delete;
  ~FirstShow();

  // The page sent areas; true when a waiting show is due now.
  bool areas_arrived();
  // A show was asked for; true when it may happen now, else it waits for the
  // first areas or the limit, whichever comes first.
  bool show_now(const platform::webview::AppHandle& app);
  // A hide was asked for: a waiting show is off.
  void cancel();

 private:
  struct Limit;
  void stop_timer();

  std::chrono::milliseconds limit_;
  bool areas_seen_ = false;
  bool waiting_ = false;
  unsigned timer_ = 0;
};

void pet_set_hit_rects(platform::webview::App& app, HitRects& hit_rects, FirstShow& first_show,
                       std::vector<Rect> rects);
tl::expected<void, std::string> pet_set_visible(platform::webview::App& app, const HitRects& hit_rects,
                                                FirstShow& first_show, bool visible);
tl::expected<void, std::string> pet_focus_main(platform::webview::App& app);

// `pet_set_hit_rects`, `pet_set_visible`, `pet_focus_main` and `pet_drag`.
app::Commands pet_commands();

}  // namespace overlay
