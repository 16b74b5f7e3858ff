// One screenshot from the portal's PipeWire stream: `gst-launch-1.0` gets the
// PipeWire remote as its descriptor 3, writes one PNG to its standard output,
// and the picture is decoded and encoded for the agent. Blocking; runs on the
// computer-use server's request thread without the back end's lock. Every
// path reaps the tool before returning.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "computer/desktop.hpp"

namespace computer_wayland {

using namespace std::chrono_literals;

struct CaptureLimits {
  std::chrono::milliseconds deadline = 3s;
  std::size_t max_output = std::size_t{256} << 20;
};

inline constexpr std::uint32_t max_picture_side = 16384;

// `descriptor` is owned (closed here on every path). The screen size given to
// the encoder is the stream's, so the agent's coordinates map to the space
// pointer motion uses.
tl::expected<computer_input::EncodedShot, std::string> capture(int descriptor, std::uint32_t node, std::int32_t width,
                                                               std::int32_t height, const CaptureLimits& limits = {});

struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// A PNG file to 8-bit RGBA; a picture over 16384 pixels on a side is refused
// before anything is decoded. The error is libpng's text, or ours for the size.
tl::expected<Rgba, std::string> decode_png(std::string_view bytes);

}  // namespace computer_wayland
