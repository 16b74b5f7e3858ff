#include "frontend/native/icon.hpp"

namespace frontend::native {
namespace {

constexpr std::size_t icon_bytes = icon_size * icon_size * 4;

// A filled disc in the product's accent over a transparent square, with a
// dark ring so it reads on light and dark panels alike. Distances are squared
// to stay in integers.
constexpr std::array<std::uint8_t, icon_bytes> make_icon() {
  std::array<std::uint8_t, icon_bytes> pixels{};
  constexpr int centre2 = icon_size;  // twice the centre, in half pixels
  constexpr int outer2 = 30 * 30;     // (2 * radius)^2 with radius 15
  constexpr int inner2 = 26 * 26;
  constexpr int core2 = 10 * 10;
  for (int y = 0; y < icon_size; ++y) {
    for (int x = 0; x < icon_size; ++x) {
      int dx = 2 * x + 1 - centre2;
      int dy = 2 * y + 1 - centre2;
      int d2 = dx * dx + dy * dy;
      auto* p = &pixels[static_cast<std::size_t>((y * icon_size + x) * 4)];
      if (d2 > outer2) continue;  // transparent
      if (d2 > inner2) {
        p[0] = 0x16, p[1] = 0x16, p[2] = 0x16;
      } else if (d2 > core2) {
        p[0] = 0x6e, p[1] = 0x8b, p[2] = 0xff;
      } else {
        p[0] = 0xf4, p[1] = 0xf4, p[2] = 0xf4;
      }
      p[3] = 0xff;
    }
  }
  return pixels;
}

constexpr auto icon = make_icon();

}  // namespace

std::span<const std::uint8_t> window_icon_rgba() { return icon; }

}  // namespace frontend::native
