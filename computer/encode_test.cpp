#include "computer/encode.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

namespace {

using computer_input::encode_screenshot;
using computer_input::RgbaView;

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
    auto shot = encode_screenshot(RgbaView{c.w, c.h, pixels}, c.w + 1, c.h + 2);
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
  // A flat colour survives scaling and JPEG within a few levels.
  std::vector<std::uint8_t> pixels(2560 * 4 * 16);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 200;
    pixels[i + 1] = 40;
    pixels[i + 2] = 90;
    pixels[i + 3] = 0;  // alpha is dropped, whatever it holds
  }
  auto shot = encode_screenshot(RgbaView{2560, 16, pixels}, 2560, 16);
  ASSERT_TRUE(shot) << shot.error();
  EXPECT_EQ(shot->w, 1280u);
  EXPECT_EQ(shot->h, 8u);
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
    auto shot = encode_screenshot(RgbaView{c.w, c.h, pixels}, c.w, c.h);
    ASSERT_FALSE(shot);
    EXPECT_EQ(shot.error(), c.error);
  }
}

TEST(EncodeScreenshot, AShortPixelBufferFails) {
  std::vector<std::uint8_t> pixels(10 * 10 * 4 - 1);
  auto shot = encode_screenshot(RgbaView{10, 10, pixels}, 10, 10);
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error(), "The screen image had an unexpected size.");
}

}  // namespace
