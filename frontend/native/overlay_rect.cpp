#include "frontend/native/overlay_rect.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace overlay {

namespace {

constexpr std::array<const char*, 4> field_names{"x", "y", "width", "height"};

tl::expected<double, std::string> number(const app::Json& value) {
  if (!value.is_number()) return tl::unexpected("invalid type: " + app::detail::describe(value) + ", expected f64");
  return value.get<double>();
}

void set_field(Rect& rect, std::size_t index, double value) {
  switch (index) {
    case 0: rect.x = value; break;
    case 1: rect.y = value; break;
    case 2: rect.width = value; break;
    default: rect.height = value; break;
  }
}

// The elements are read in order, so a bad element is reported before a bad
// length, as a sequence reader meets them.
tl::expected<Rect, std::string> from_array(const app::Json& value) {
  Rect rect;
  std::size_t count = std::min<std::size_t>(value.size(), field_names.size());
  for (std::size_t i = 0; i < count; ++i) {
    auto read = number(value[i]);
    if (!read) return tl::unexpected(read.error());
    set_field(rect, i, *read);
  }
  if (value.size() < field_names.size()) {
    return tl::unexpected(fmt::format("invalid length {}, expected struct Rect with 4 elements", value.size()));
  }
  if (value.size() > field_names.size()) {
    return tl::unexpected(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
  }
  return rect;
}

tl::expected<Rect, std::string> from_object(const app::Json& value) {
  Rect rect;
  for (std::size_t i = 0; i < field_names.size(); ++i) {
    auto found = value.find(field_names[i]);
    if (found == value.end()) continue;
    auto read = number(*found);
    if (!read) return tl::unexpected(read.error());
    set_field(rect, i, *read);
  }
  for (const char* name : field_names) {
    if (!value.contains(name)) return tl::unexpected(fmt::format("missing field `{}`", name));
  }
  return rect;
}

// A coordinate as a 32-bit integer: NaN is 0, anything beyond the range is
// held at its end.
std::int64_t saturate(double value) {
  if (std::isnan(value)) return 0;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(std::clamp(value, low, high));
}

}  // namespace

tl::expected<Rect, std::string> from_json(const app::Json& value, app::Decode<Rect>) {
  if (value.is_array()) return from_array(value);
  if (value.is_object()) return from_object(value);
  return tl::unexpected("invalid type: " + app::detail::describe(value) + ", expected struct Rect");
}

std::vector<ShapeRect> input_shape(const std::vector<Rect>& rects, int width, int height) {
  std::vector<ShapeRect> shape;
  shape.reserve(rects.size());
  for (const auto& rect : rects) {
    // 64-bit, so adding one to a saturated size cannot overflow.
    std::int64_t left = saturate(std::floor(rect.x));
    std::int64_t top = saturate(std::floor(rect.y));
    std::int64_t right = left + saturate(std::ceil(rect.width)) + 1;
    std::int64_t bottom = top + saturate(std::ceil(rect.height)) + 1;
    left = std::max<std::int64_t>(left, 0);
    top = std::max<std::int64_t>(top, 0);
    right = std::min<std::int64_t>(right, width);
    bottom = std::min<std::int64_t>(bottom, height);
    if (right <= left || bottom <= top) continue;
    shape.push_back(ShapeRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                              static_cast<int>(bottom - top)});
  }
  if (shape.empty()) shape.push_back(ShapeRect{0, 0, 1, 1});
  return shape;
}

}  // namespace overlay
