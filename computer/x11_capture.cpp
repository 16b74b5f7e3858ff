// The capture of the primary monitor.
#include <cstring>

#include <fmt/format.h>
#include <xcb/randr.h>

#include "computer/detail/xcb_reply.hpp"
#include "computer/x11_support.hpp"

namespace computer_x11 {

using detail::reply;

namespace {

struct Area {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// The primary monitor, else the first; nothing when RandR cannot tell.
std::optional<Area> primary_monitor(const X11& x11) {
  const auto* randr = xcb_get_extension_data(x11.get(), &xcb_randr_id);
  // A request of a missing extension would close the connection.
  if (randr == nullptr || !randr->present) return std::nullopt;
  auto monitors = reply(x11.get(), xcb_randr_get_monitors(x11.get(), x11.root, 1), xcb_randr_get_monitors_reply);
  if (!monitors) return std::nullopt;
  std::optional<Area> first;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors->get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    Area area{it.data->x, it.data->y, it.data->width, it.data->height};
    if (it.data->primary) return area;
    if (!first) first = area;
  }
  return first;
}

}  // namespace

std::vector<std::uint8_t> bgrx_to_rgba(std::string_view bytes) {
  const std::size_t pixels = bytes.size() / 4;
  std::vector<std::uint8_t> rgba(pixels * 4);
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::uint8_t* out = rgba.data();
  for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 255;
  }
  return rgba;
}

Result<Capture> capture_primary_screen(const X11& x11) {
  auto area = primary_monitor(x11);
  if (!area) {
    auto geometry = reply(x11.get(), xcb_get_geometry(x11.get(), x11.root), xcb_get_geometry_reply);
    if (!geometry) return tl::unexpected(geometry.error());
    area = Area{0, 0, (*geometry)->width, (*geometry)->height};
  }
  auto image = reply(x11.get(),
                     xcb_get_image(x11.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x11.root, area->x, area->y, area->width,
                                   area->height, ~0u),
                     xcb_get_image_reply);
  if (!image) return tl::unexpected(image.error());

  const xcb_setup_t* setup = xcb_get_setup(x11.get());
  const std::uint8_t depth = (*image)->depth;
  std::optional<std::uint8_t> bits;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == depth) {
      bits = it.data->bits_per_pixel;
      break;
    }
  }
  if (bits != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    return tl::unexpected(fmt::format("Unsupported screen format: depth {} at {} bits per pixel.", depth,
                                      bits ? fmt::to_string(*bits) : std::string("unknown")));
  }

  const auto* data = reinterpret_cast<const char*>(xcb_get_image_data(image->get()));
  const auto length = static_cast<std::size_t>(xcb_get_image_data_length(image->get()));
  Capture capture;
  capture.rgba = bgrx_to_rgba(std::string_view(data, length));
  if (std::uint64_t{area->width} * 4 * area->height > capture.rgba.size()) {
    return tl::unexpected(std::string("The screen image had an unexpected size."));
  }
  capture.rgba.resize(std::size_t{area->width} * 4 * area->height);
  capture.width = area->width;
  capture.height = area->height;
  capture.x = area->x;
  capture.y = area->y;
  return capture;
}

}  // namespace computer_x11
