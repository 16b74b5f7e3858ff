// The pet window's hit areas: the `Rect` the pet page reports (read from a
// JSON object or a four-number array), the `HitRects` store the setup step
// creates, and the arithmetic that turns the areas into the window's input
// shape. Pure: no GTK, any thread; the painting itself is in overlay.hpp.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "platform/command/command.hpp"

namespace overlay {

// One hit area in CSS pixels of the pet page, whose top left is the window's.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// An integer rectangle of the input shape, in the window's logical pixels.
struct ShapeRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ShapeRect&, const ShapeRect&) = default;
};

// Reads {x, y, width, height} (other members ignored) or [x, y, width, height];
// the error is the reader's reason, e.g. "missing field `height`".
tl::expected<Rect, std::string> from_json(const app::Json& value, app::Decode<Rect>);

// The input shape for `rects` in a window of `width` × `height` logical
// pixels: each area grown to every pixel it touches (floor of the corner,
// ceiling of the size plus one), computed without overflow and clipped to the
// window; areas with nothing left are skipped. When nothing is left the
// shape is the top-left pixel, so the window is never wholly click-through.
std::vector<ShapeRect> input_shape(const std::vector<Rect>& rects, int width, int height);

// The areas the pet page sent last, kept so that showing the window again
// restores its shape. Copied out or replaced under the lock only.
class HitRects {
 public:
  std::vector<Rect> copy() const {
    std::lock_guard lock{mutex_};
    return rects_;
  }
  void replace(std::vector<Rect> rects) {
    std::lock_guard lock{mutex_};
    rects_ = std::move(rects);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Rect> rects_;
};

}  // namespace overlay
