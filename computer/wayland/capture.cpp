#include "computer/wayland/capture.hpp"

#include <fmt/format.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "computer/encode.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/child_process.hpp"

namespace computer_wayland {
namespace {

using platform::runtime::ChildProcess;
using platform::runtime::ExitStatus;

constexpr std::string_view tool = "gst-launch-1.0";
constexpr std::size_t stderr_kept = 64 * 1024;

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Ran {
  std::string out;
  std::string err;
  std::optional<ExitStatus> status;
  bool timed_out = false;
  bool too_big = false;
};

asio::awaitable<void> read_output(asio::posix::stream_descriptor pipe, ChildProcess& child, Ran& ran,
                                  std::size_t limit) {
  char chunk[65536];
  for (;;) {
    auto [error, got] =
        co_await pipe.async_read_some(asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable));
    if (ran.out.size() + got > limit) {
      ran.too_big = true;
      [[maybe_unused]] auto killed = child.signal(SIGKILL);
      co_return;
    }
    ran.out.append(chunk, got);
    if (error) co_return;
  }
}

// Only the end of a chatty standard error is ever shown.
asio::awaitable<void> read_errors(asio::posix::stream_descriptor pipe, Ran& ran) {
  char chunk[4096];
  for (;;) {
    auto [error, got] =
        co_await pipe.async_read_some(asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable));
    ran.err.append(chunk, got);
    if (ran.err.size() > 2 * stderr_kept) ran.err.erase(0, ran.err.size() - stderr_kept);
    if (error) co_return;
  }
}

asio::awaitable<void> drive(ChildProcess& child, Ran& ran, const CaptureLimits& limits) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, limits.deadline);
  auto everything = read_output(std::move(*child.take_stdout()), child, ran, limits.max_output) &&
                    read_errors(std::move(*child.take_stderr()), ran) && child.wait();
  auto first = co_await (std::move(everything) || timer.async_wait(asio::use_awaitable));
  if (first.index() == 0) {
    ran.status = std::get<0>(first);
    co_return;
  }
  ran.timed_out = true;
  [[maybe_unused]] auto killed = child.signal(SIGKILL);
  ran.status = co_await child.wait();
}

// Standard error that is not UTF-8 counts as empty.
std::string last_line(std::string_view text) {
  if (!platform::text::is_valid_utf8(text) || text.empty()) return "no details";
  if (text.back() == '\n') text.remove_suffix(1);
  auto start = text.rfind('\n');
  std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

std::uint32_t big_endian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

tl::expected<Rgba, std::string> decode_png(std::string_view bytes) {
  // The size comes from the header chunk, before libpng allocates anything.
  constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 24 && std::memcmp(data, signature, 8) == 0 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    std::uint32_t w = big_endian(data + 16);
    std::uint32_t h = big_endian(data + 20);
    if (w > max_picture_side || h > max_picture_side) {
      return tl::unexpected(fmt::format(
          "Taking the screenshot failed: the picture is {}x{}, more than {} pixels on a side", w, h, max_picture_side));
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    std::string text = image.message;
    png_image_free(&image);
    return tl::unexpected(text);
  }
  image.format = PNG_FORMAT_RGBA;
  Rgba picture{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) == 0) {
    std::string text = image.message;
    png_image_free(&image);
    return tl::unexpected(text);
  }
  return picture;
}

tl::expected<computer_input::EncodedShot, std::string> capture(int descriptor, std::uint32_t node, std::int32_t width,
                                                               std::int32_t height, const CaptureLimits& limits) {
  Descriptor remote{descriptor};
  // Without PATH (a server started with a bare environment) the tool is
  // looked for where distributions put it.
  std::optional<std::string_view> search;
  if (std::getenv("PATH") == nullptr) search = "/usr/bin:/bin";
  auto program = platform::runtime::find_on_path(tool, search);
  const std::string missing =
      "gst-launch-1.0 isn't installed. Open Settings > Computer use in Brivane and click Install.";
  if (!program) return tl::unexpected(missing);

  platform::runtime::SpawnOptions options;
  options.program = *program;
  options.args = {"-q",
                  "pipewiresrc",
                  fmt::format("fd={}", 3),
                  fmt::format("path={}", node),
                  "num-buffers=1",
                  "always-copy=true",
                  "!",
                  "videoconvert",
                  "!",
                  "pngenc",
                  "!",
                  "fdsink",
                  "fd=1"};
  options.out = platform::runtime::Stdio::pipe;
  options.err = platform::runtime::Stdio::pipe;
  options.hand_over = {{remote.fd, 3}};
  options.kill_on_drop = true;
  asio::io_context io;
  auto child = ChildProcess::spawn(io.get_executor(), std::move(options));
  remote.close();
  if (!child) {
    if (child.error() == std::strerror(ENOENT)) return tl::unexpected(missing);
    return tl::unexpected(fmt::format("Couldn't start gst-launch-1.0: {}", child.error()));
  }

  Ran ran;
  asio::co_spawn(io, drive(*child, ran, limits), asio::detached);
  io.run();

  if (ran.too_big) {
    return tl::unexpected(
        fmt::format("Taking the screenshot failed: the picture is larger than {} MiB", limits.max_output >> 20));
  }
  if (ran.timed_out) return tl::unexpected(std::string("The screen didn't send a picture in time. Try again."));
  if (!ran.status || !ran.status->success() || ran.out.empty()) {
    return tl::unexpected(fmt::format("Taking the screenshot failed: {}", last_line(ran.err)));
  }
  auto picture = decode_png(ran.out);
  if (!picture) return tl::unexpected(picture.error());
  return computer_input::encode_screenshot(
      computer_input::ImageView{picture->width, picture->height, picture->pixels, computer_input::Layout::rgba},
                                           static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

}  // namespace computer_wayland
