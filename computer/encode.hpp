// Screenshots as the agent receives them: at most 1280 pixels wide, JPEG of
// quality 72, standard base64. Shared by the X11 and Wayland back ends. Pure
// computation, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "computer/desktop.hpp"

namespace computer_input {

// 8-bit RGBA pixels, row by row, at least width × height × 4 bytes.
struct RgbaView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;
};

// The target size: 1280 × ⌊H · 1280 / W⌋ when wider than 1280, else W × H.
struct Size {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const Size&) const = default;
};
Size encoded_size(std::uint32_t width, std::uint32_t height);

// Scales `image` to `encoded_size` (bilinear), drops alpha, encodes it; the
// screen size is copied into the result unchanged.
tl::expected<EncodedShot, std::string> encode_screenshot(const RgbaView& image, std::uint32_t screen_w,
                                                         std::uint32_t screen_h);

}  // namespace computer_input
