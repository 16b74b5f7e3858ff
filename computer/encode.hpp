// Screenshots as the agent receives them: at most 1280 pixels wide, JPEG of
// quality 72, standard base64. Shared by the X11 and Wayland back ends. Pure
// computation, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "computer/desktop.hpp"

namespace computer_input {

// The order of the four bytes of a pixel: an X11 capture arrives as blue,
// green, red and an unused byte; a decoded PNG as red, green, blue, alpha.
// The fourth byte is never read.
enum class Layout { bgrx, rgba };

// Pixels row by row, at least width × height × 4 bytes.
struct ImageView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;
  Layout layout = Layout::bgrx;
};

// The target size: 1280 × ⌊H · 1280 / W⌋ when wider than 1280, else W × H.
struct Size {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const Size&) const = default;
};
Size encoded_size(std::uint32_t width, std::uint32_t height);

// `image` scaled to `size` with a bilinear filter sampled at pixel centres,
// the edge pixels repeated outwards; the pixels keep the image's layout.
// Fails for an image of 2 GiB or more.
tl::expected<std::vector<std::uint8_t>, std::string> scale(const ImageView& image, Size size);

// Scales `image` to `encoded_size` (bilinear), drops the fourth byte, encodes
// it; the screen size is copied into the result unchanged.
tl::expected<EncodedShot, std::string> encode_screenshot(const ImageView& image, std::uint32_t screen_w,
                                                         std::uint32_t screen_h);

}  // namespace computer_input
