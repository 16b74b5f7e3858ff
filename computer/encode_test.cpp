#include "computer/encode.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <glib.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using computer_input::encode_screenshot;
using computer_input::ImageView;
using computer_input::Layout;

std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &pixels[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 128;
      p[3] = 255;
    }
  }
  return pixels;
}

// RGB pixels of a JPEG file.
std::vector<std::uint8_t> decode_jpeg(const std::string& jpeg) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  std::vector<std::uint8_t> rgb(std::size_t{info.output_width} * info.output_height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb.data() + std::size_t{info.output_scanline} * info.output_width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return rgb;
}

std::string decode(const std::string& base64) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(base64.c_str(), &length);
  std::string out(reinterpret_cast<char*>(bytes), length);
  g_free(bytes);
  return out;
}

TEST(EncodeScreenshot, ScalesWideImagesTo1280) {
  struct Case {
    std::uint32_t w, h, encoded_w, encoded_h;
  } cases[] = {
      {2560, 1440, 1280, 720},
      {1280, 1024, 1280, 1024},
      {1366, 768, 1280, 719},
      {1920, 1080, 1280, 720},
      {3, 2, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto pixels = gradient(c.w, c.h);
    auto shot = encode_screenshot(ImageView{c.w, c.h, pixels, Layout::rgba}, c.w + 1, c.h + 2);
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(shot->w, c.encoded_w);
    EXPECT_EQ(shot->h, c.encoded_h);
    EXPECT_EQ(shot->screen_w, c.w + 1);
    EXPECT_EQ(shot->screen_h, c.h + 2);
    EXPECT_EQ(shot->data.size() % 4, 0u);
    std::string jpeg = decode(shot->data);
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  }
}

TEST(EncodeScreenshot, KeepsColoursThroughScaling) {
  // A flat colour survives scaling and JPEG within a few levels, whichever
  // byte order it arrives in and whatever the fourth byte holds.
  struct Case {
    Layout layout;
    std::uint8_t bytes[4];
  } cases[] = {
      {Layout::rgba, {200, 40, 90, 0}},
      {Layout::bgrx, {90, 40, 200, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout == Layout::rgba ? "rgba" : "bgrx");
    for (std::uint32_t width : {2560u, 1000u}) {
      SCOPED_TRACE(width);
      std::vector<std::uint8_t> pixels(width * 4 * 16);
      for (std::size_t i = 0; i < pixels.size(); i += 4) std::copy(c.bytes, c.bytes + 4, &pixels[i]);
      auto shot = encode_screenshot(ImageView{width, 16, pixels, c.layout}, width, 16);
      ASSERT_TRUE(shot) << shot.error();
      auto rgb = decode_jpeg(decode(shot->data));
      ASSERT_EQ(rgb.size(), std::size_t{shot->w} * shot->h * 3);
      for (std::size_t i = 0; i < rgb.size(); i += 3) {
        ASSERT_NEAR(rgb[i], 200, 3) << i;
        ASSERT_NEAR(rgb[i + 1], 40, 3) << i;
        ASSERT_NEAR(rgb[i + 2], 90, 3) << i;
      }
    }
  }
}

// Bilinear at pixel centres, edges repeated outwards: the scaling rule the
// screenshots have always followed, worked out in full precision.
std::vector<double> bilinear(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h,
                             std::uint32_t to_w, std::uint32_t to_h) {
  struct Tap {
    std::uint32_t first, second;
    double weight;
  };
  auto taps = [](std::uint32_t from, std::uint32_t to) {
    std::vector<Tap> out;
    for (std::uint32_t i = 0; i < to; ++i) {
      double at = std::clamp((i + 0.5) * from / to - 0.5, 0.0, from - 1.0);
      auto first = static_cast<std::uint32_t>(at);
      out.push_back({first, std::min(first + 1, from - 1), at - first});
    }
    return out;
  };
  const auto columns = taps(w, to_w);
  const auto rows = taps(h, to_h);
  std::vector<double> rgb;
  for (const auto& row : rows) {
    for (const auto& column : columns) {
      for (int c = 0; c < 3; ++c) {
        auto at = [&](std::uint32_t y, std::uint32_t x) { return double(rgba[(std::size_t{y} * w + x) * 4 + c]); };
        double top = at(row.first, column.first) * (1 - column.weight) + at(row.first, column.second) * column.weight;
        double bottom =
            at(row.second, column.first) * (1 - column.weight) + at(row.second, column.second) * column.weight;
        rgb.push_back(top * (1 - row.weight) + bottom * row.weight);
      }
    }
  }
  return rgb;
}

// Waves of a few dozen pixels, different in each channel: steep enough that a
// sample a fraction of a pixel off shows.
std::vector<std::uint8_t> waves(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &rgba[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(128 + 100 * std::sin(x / 9.0));
      p[1] = static_cast<std::uint8_t>(128 + 100 * std::sin(y / 7.0));
      p[2] = static_cast<std::uint8_t>(40 + 200.0 * x / w);
      p[3] = 255;
    }
  }
  return rgba;
}

std::vector<std::uint8_t> to_bgrx(std::vector<std::uint8_t> rgba) {
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    std::swap(rgba[i], rgba[i + 2]);
    rgba[i + 3] = 0;
  }
  return rgba;
}

// Both layouts, scaled and encoded: the scaled pixels within about a level
// of the exact rule (a sample a quarter pixel off is four levels out on these
// waves), the decoded JPEG within what quality 72 loses (channels swapped
// would be tens of levels out).
TEST(EncodeScreenshot, ScalesAsTheBilinearRuleSays) {
  struct Case {
    std::uint32_t w, h;
    std::string error;
  } cases[] = {
      {2560, 1440, ""},
      {1366, 768, ""},
      {1280, 1024, ""},  // not scaled
      {5000, 1, "A 5000x1 screen image cannot be encoded: it scales to 1280x0."},
  };
  for (const auto& c : cases) {
    const auto rgba = waves(c.w, c.h);
    const auto bgrx = to_bgrx(rgba);
    const auto size = computer_input::encoded_size(c.w, c.h);
    const auto expected = bilinear(rgba, c.w, c.h, size.w, size.h);
    for (const auto& [layout, pixels] : {std::pair{Layout::rgba, &rgba}, std::pair{Layout::bgrx, &bgrx}}) {
      SCOPED_TRACE(fmt::format("{}x{} {}", c.w, c.h, layout == Layout::rgba ? "rgba" : "bgrx"));
      const ImageView image{c.w, c.h, *pixels, layout};
      auto shot = encode_screenshot(image, c.w, c.h);
      if (!c.error.empty()) {
        ASSERT_FALSE(shot);
        EXPECT_EQ(shot.error(), c.error);
        continue;
      }
      ASSERT_TRUE(shot) << shot.error();
      ASSERT_EQ((computer_input::Size{shot->w, shot->h}), size);

      auto scaled = computer_input::scale(image, size);
      ASSERT_TRUE(scaled) << scaled.error();
      ASSERT_EQ(scaled->size(), std::size_t{size.w} * size.h * 4);
      const int red = layout == Layout::rgba ? 0 : 2;
      const int order[3] = {red, 1, 2 - red};
      double worst = 0;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        double got = (*scaled)[i / 3 * 4 + order[i % 3]];
        worst = std::max(worst, std::abs(got - expected[i]));
      }
      EXPECT_LE(worst, 1.5);

      const auto decoded = decode_jpeg(decode(shot->data));
      ASSERT_EQ(decoded.size(), expected.size());
      double total = 0;
      for (std::size_t i = 0; i < decoded.size(); ++i) total += std::abs(decoded[i] - expected[i]);
      EXPECT_LT(total / decoded.size(), 5.0);
    }
  }
}

TEST(EncodeScreenshot, ImagesWithoutRowsFailWithAText) {
  struct Case {
    std::uint32_t w, h;
    std::string error;
  } cases[] = {
      {5000, 1, "A 5000x1 screen image cannot be encoded: it scales to 1280x0."},
      {0, 0, "A 0x0 screen image cannot be encoded: it scales to 0x0."},
      {10, 0, "A 10x0 screen image cannot be encoded: it scales to 10x0."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto pixels = gradient(c.w, c.h);
    auto shot = encode_screenshot(ImageView{c.w, c.h, pixels, Layout::rgba}, c.w, c.h);
    ASSERT_FALSE(shot);
    EXPECT_EQ(shot.error(), c.error);
  }
}

TEST(EncodeScreenshot, AShortPixelBufferFails) {
  std::vector<std::uint8_t> pixels(10 * 10 * 4 - 1);
  auto shot = encode_screenshot(ImageView{10, 10, pixels, Layout::rgba}, 10, 10);
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error(), "The screen image had an unexpected size.");
}

}  // namespace
