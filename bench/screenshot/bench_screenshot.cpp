// `screenshot` through the real computer-use server (request line in, reply
// line out) on a 1920x1080 Xvfb showing a fixed, detailed image, against its
// floor in the same run: a plain GetImage of that area plus a quality-72 JPEG
// encode of a 1280x720 RGB image. The two run in turn, five times, each run
// the mean of a few calls, and the median of the pairs' ratios is judged
// (goal: within 2x; exits 1 when missed). Also ImageMagick's `import` when
// present, for reference.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/interleaved.hpp"
#include "computer/testing/x_session.hpp"
#include "platform/runtime/child_process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int width = 1920;
constexpr int height = 1080;
constexpr int calls_per_run = 6;
constexpr double goal = 2.0;

double mean_ms(int count, const std::function<void()>& step) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) step();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / count;
}

double median_ms(int count, const std::function<void()>& step) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) times.push_back(mean_ms(1, step));
  return bench::median(times);
}

// Gradients, stripes and a fixed pseudo-random texture: far from flat, the
// way a desktop with text and images is.
void paint(computer_testing::Connection& c) {
  xcb_window_t window = c.window(0, 0, width, height);
  xcb_gcontext_t gc = xcb_generate_id(c.get());
  xcb_create_gc(c.get(), gc, window, 0, nullptr);
  std::uint32_t seed = 12345;
  constexpr int strip = 32;
  std::vector<std::uint8_t> pixels(std::size_t{width} * strip * 4);
  for (int top = 0; top < height; top += strip) {
    for (int y = 0; y < strip; ++y) {
      for (int x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        auto* p = &pixels[(std::size_t{static_cast<unsigned>(y)} * width + x) * 4];
        const int row = top + y;
        p[0] = static_cast<std::uint8_t>((x * 255 / width) ^ ((seed >> 24) & 0x1F));
        p[1] = static_cast<std::uint8_t>((row * 255 / height) + (((x / 7 + row / 5) % 3) * 40));
        p[2] = static_cast<std::uint8_t>(((x ^ row) & 0x40) ? 230 : (seed >> 16) & 0xFF);
        p[3] = 0;
      }
    }
    xcb_put_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, width, strip, 0, static_cast<std::int16_t>(top), 0,
                  24, static_cast<std::uint32_t>(pixels.size()), pixels.data());
  }
  c.sync();
}

void encode_jpeg(const std::vector<std::uint8_t>& rgb) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = 1280;
  info.image_height = 720;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 72, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPROW>(rgb.data() + info.next_scanline * 1280 * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::free(buffer);
}

}  // namespace

int main() {
  computer_testing::Xvfb xvfb("1920x1080x24");
  computer_testing::Connection c(xvfb.display());
  paint(c);

  auto env = xvfb.env();
  env.push_back({"BRIVANE_DESKTOP_SESSION", "1"});
  env.push_back({"WAYLAND_DISPLAY", std::nullopt});
  env.push_back({"XDG_SESSION_TYPE", std::nullopt});
  auto server = computer_testing::Program::with_input(COMPUTER_USE_SERVER, {"--computer-use-mcp"}, env);
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"screenshot","arguments":{}}})" "\n";
  server.write(request);
  auto first = server.line();
  if (!first || first->find("Screenshot is 1280x720.") == std::string::npos) {
    std::fprintf(stderr, "bench_screenshot: the server did not capture: %s\n", first ? first->c_str() : "no reply");
    return 1;
  }
  // Plain pixels of a 1280x720 frame, the same for every round of the floor.
  std::vector<std::uint8_t> rgb(1280 * 720 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  const auto runs = bench::interleaved(
      [&] {
        return mean_ms(calls_per_run, [&] {
          auto* image = xcb_get_image_reply(
              c.get(), xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, c.root(), 0, 0, width, height, ~0u),
              nullptr);
          std::free(image);
          encode_jpeg(rgb);
        });
      },
      [&] {
        return mean_ms(calls_per_run, [&] {
          server.write(request);
          server.line();
        });
      });
  const auto ratios = bench::ratios(runs.subject, runs.floor);
  std::printf("each run the mean of %d calls\n", calls_per_run);
  bench::print_runs({{"floor ms", runs.floor, 1}, {"tool call ms", runs.subject, 1}, {"ratio", ratios, 2}});
  const double tool = bench::median(runs.subject);
  const double ratio = bench::median(ratios);
  std::printf("screenshot tool call (median): %.1f ms\n", tool);
  std::printf("floor, GetImage 1920x1080 + JPEG q72 of 1280x720 (median): %.1f ms\n", bench::median(runs.floor));
  std::printf("median ratio to floor: %.2fx (goal: within %.0fx): %s\n", ratio, goal, ratio <= goal ? "met" : "missed");

  if (auto import = platform::runtime::find_on_path("import")) {
    double magick = median_ms(5, [&] {
      computer_testing::run(*import, {"-window", "root", "-resize", "1280x", "-quality", "72", "jpeg:-"}, xvfb.env());
    });
    std::printf("ImageMagick import (median of 5): %.1f ms; the tool call takes %.2fx of it\n", magick, tool / magick);
  } else {
    std::printf("ImageMagick import: not installed\n");
  }
  return ratio <= goal ? 0 : 1;
}
