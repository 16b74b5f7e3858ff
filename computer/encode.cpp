#include "computer/encode.hpp"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <glib.h>
#include <jpeglib.h>
#include <pixman.h>

namespace computer_input {

namespace {

constexpr std::uint32_t max_width = 1280;
constexpr int quality = 72;

struct PixmanImage {
  pixman_image_t* image;
  ~PixmanImage() {
    if (image != nullptr) pixman_image_unref(image);
  }
};

// Little-endian words: bytes B, G, R, X are x8r8g8b8, bytes R, G, B, A are
// x8b8g8r8 (the alpha byte read as unused).
pixman_format_code_t pixman_format(Layout layout) {
  static_assert(std::endian::native == std::endian::little, "pixel words are read as little-endian");
  return layout == Layout::bgrx ? PIXMAN_x8r8g8b8 : PIXMAN_x8b8g8r8;
}

bool holds_every_pixel(const ImageView& image) {
  return image.pixels.size() >= std::uint64_t{image.width} * image.height * 4;
}

J_COLOR_SPACE jpeg_space(Layout layout) { return layout == Layout::bgrx ? JCS_EXT_BGRX : JCS_EXT_RGBX; }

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
tl::expected<std::string, std::string> to_jpeg(const std::uint8_t* pixels, Size size, J_COLOR_SPACE space) {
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
  info.input_components = 4;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t{size.w} * 4;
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

// On pixman's SIMD paths, which refuse an image of 2 GiB or more.
tl::expected<std::vector<std::uint8_t>, std::string> scale(const ImageView& image, Size size) {
  if (!holds_every_pixel(image)) return tl::unexpected(std::string("The screen image had an unexpected size."));
  const auto format = pixman_format(image.layout);
  // pixman only reads the source; its type has no const.
  auto* source_bits = reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(image.pixels.data()));
  PixmanImage source{pixman_image_create_bits_no_clear(format, static_cast<int>(image.width),
                                                       static_cast<int>(image.height), source_bits,
                                                       static_cast<int>(image.width * 4))};
  std::vector<std::uint8_t> scaled(std::size_t{size.w} * size.h * 4);
  PixmanImage target{pixman_image_create_bits_no_clear(format, static_cast<int>(size.w), static_cast<int>(size.h),
                                                       reinterpret_cast<std::uint32_t*>(scaled.data()),
                                                       static_cast<int>(size.w * 4))};
  if (source.image == nullptr || target.image == nullptr) {
    return tl::unexpected(fmt::format("A {}x{} screen image is too large to scale.", image.width, image.height));
  }
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform,
                              pixman_double_to_fixed(static_cast<double>(image.width) / size.w),
                              pixman_double_to_fixed(static_cast<double>(image.height) / size.h));
  pixman_image_set_transform(source.image, &transform);
  pixman_image_set_filter(source.image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(source.image, PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, source.image, nullptr, target.image, 0, 0, 0, 0, 0, 0,
                           static_cast<int>(size.w), static_cast<int>(size.h));
  return scaled;
}

Size encoded_size(std::uint32_t width, std::uint32_t height) {
  if (width <= max_width) return {width, height};
  return {max_width, static_cast<std::uint32_t>(std::uint64_t{height} * max_width / width)};
}

tl::expected<EncodedShot, std::string> encode_screenshot(const ImageView& image, std::uint32_t screen_w,
                                                         std::uint32_t screen_h) {
  const Size size = encoded_size(image.width, image.height);
  if (size.w == 0 || size.h == 0) {
    return tl::unexpected(fmt::format("A {}x{} screen image cannot be encoded: it scales to {}x{}.", image.width,
                                      image.height, size.w, size.h));
  }
  if (!holds_every_pixel(image)) return tl::unexpected(std::string("The screen image had an unexpected size."));
  // libjpeg-turbo reads four-byte pixels itself and skips the fourth byte.
  tl::expected<std::string, std::string> data;
  if (size == Size{image.width, image.height}) {
    data = to_jpeg(image.pixels.data(), size, jpeg_space(image.layout));
  } else {
    auto scaled = scale(image, size);
    if (!scaled) return tl::unexpected(std::move(scaled.error()));
    data = to_jpeg(scaled->data(), size, jpeg_space(image.layout));
  }
  if (!data) return tl::unexpected(std::move(data.error()));
  return EncodedShot{std::move(*data), size.w, size.h, screen_w, screen_h};
}

}  // namespace computer_input
