// The default window icon both windows use: a 32 x 32 RGBA image, computed at
// compile time so it lives in the executable's read-only data.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace frontend::native {

inline constexpr int icon_size = 32;

std::span<const std::uint8_t> window_icon_rgba();

}  // namespace frontend::native
