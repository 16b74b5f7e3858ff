#include "computer/encode.hpp"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <glib.h>
#include <jpeglib.h>

namespace computer_input {

namespace {

constexpr std::uint32_t max_width = 1280;
constexpr int quality = 72;

// Where a source coordinate falls for each target coordinate: the two
// neighbours and the weight of the second, in 1/256.
struct Tap {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t weight = 0;
};

std::vector<Tap> taps(std::uint32_t source, std::uint32_t target) {
  std::vector<Tap> result(target);
  const double scale = static_cast<double>(source) / target;
  for (std::uint32_t i = 0; i < target; ++i) {
    double at = (i + 0.5) * scale - 0.5;
    if (at < 0) at = 0;
    auto first = static_cast<std::uint32_t>(at);
    if (first >= source - 1) {
      result[i] = {source - 1, source - 1, 0};
      continue;
    }
    result[i] = {first, first + 1, static_cast<std::uint32_t>((at - first) * 256 + 0.5)};
  }
  return result;
}

// Bilinear scaling straight from RGBA to RGB.
std::vector<std::uint8_t> scale_to_rgb(const RgbaView& image, Size size) {
  const auto columns = taps(image.width, size.w);
  const auto rows = taps(image.height, size.h);
  const std::size_t stride = std::size_t{image.width} * 4;
  std::vector<std::uint8_t> rgb(std::size_t{size.w} * size.h * 3);
  std::vector<std::uint16_t> blended(stride);
  for (std::uint32_t y = 0; y < size.h; ++y) {
    const std::uint8_t* top = image.pixels.data() + rows[y].first * stride;
    const std::uint8_t* bottom = image.pixels.data() + rows[y].second * stride;
    const std::uint32_t down = rows[y].weight;
    for (std::size_t i = 0; i < stride; ++i) {
      blended[i] = static_cast<std::uint16_t>(top[i] * (256 - down) + bottom[i] * down);
    }
    std::uint8_t* out = rgb.data() + std::size_t{y} * size.w * 3;
    for (std::uint32_t x = 0; x < size.w; ++x, out += 3) {
      const std::uint16_t* left = blended.data() + std::size_t{columns[x].first} * 4;
      const std::uint16_t* right = blended.data() + std::size_t{columns[x].second} * 4;
      const std::uint32_t across = columns[x].weight;
      for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<std::uint8_t>((left[c] * (256 - across) + right[c] * across + 32768) >> 16);
      }
    }
  }
  return rgb;
}

struct JpegError {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
};

void on_jpeg_error(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, error->message);
  std::longjmp(error->jump, 1);
}

// Plain data only between setjmp and longjmp: no destructor is skipped.
tl::expected<std::string, std::string> to_jpeg(const std::uint8_t* pixels, Size size, J_COLOR_SPACE space,
                                               int components) {
  jpeg_compress_struct info{};
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = on_jpeg_error;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return tl::unexpected(fmt::format("JPEG encoding failed: {}", error.message));
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = size.w;
  info.image_height = size.h;
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t{size.w} * components;
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPROW>(pixels + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::unique_ptr<gchar, decltype(&g_free)> text(g_base64_encode(buffer, length), g_free);
  std::free(buffer);
  return std::string(text.get());
}

}  // namespace

Size encoded_size(std::uint32_t width, std::uint32_t height) {
  if (width <= max_width) return {width, height};
  return {max_width, static_cast<std::uint32_t>(std::uint64_t{height} * max_width / width)};
}

tl::expected<EncodedShot, std::string> encode_screenshot(const RgbaView& image, std::uint32_t screen_w,
                                                         std::uint32_t screen_h) {
  const Size size = encoded_size(image.width, image.height);
  if (size.w == 0 || size.h == 0) {
    return tl::unexpected(fmt::format("A {}x{} screen image cannot be encoded: it scales to {}x{}.", image.width,
                                      image.height, size.w, size.h));
  }
  if (image.pixels.size() < std::uint64_t{image.width} * image.height * 4) {
    return tl::unexpected(std::string("The screen image had an unexpected size."));
  }
  tl::expected<std::string, std::string> data;
  if (size == Size{image.width, image.height}) {
    // libjpeg-turbo reads RGBX itself and skips the fourth byte.
    data = to_jpeg(image.pixels.data(), size, JCS_EXT_RGBX, 4);
  } else {
    auto rgb = scale_to_rgb(image, size);
    data = to_jpeg(rgb.data(), size, JCS_RGB, 3);
  }
  if (!data) return tl::unexpected(std::move(data.error()));
  return EncodedShot{std::move(*data), size.w, size.h, screen_w, screen_h};
}

}  // namespace computer_input
