// The capture of the primary monitor.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include <fmt/format.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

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

struct Pixels {
  std::uint8_t depth = 0;
  std::vector<std::uint8_t> bgrx;
};

std::vector<std::uint8_t> copy(const char* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace

// One shared-memory segment per connection, kept from capture to capture:
// a fresh segment costs a page fault per page on both sides, which makes a
// capture many times slower than the copy itself. Gone from the system's
// table once the server has attached it; detached with the connection.
struct CaptureMemory {
  int id = -1;
  const char* memory = nullptr;
  std::size_t size = 0;
  xcb_shm_seg_t seg = 0;
  bool failed = false;

  ~CaptureMemory() { release(); }

  void release() {
    if (memory != nullptr) ::shmdt(memory);
    if (id >= 0) ::shmctl(id, IPC_RMID, nullptr);
    memory = nullptr;
    id = -1;
    size = 0;
  }

  // A segment of at least `wanted` bytes attached on `connection`.
  bool reserve(xcb_connection_t* connection, std::size_t wanted) {
    if (failed) return false;
    if (memory != nullptr && size >= wanted) return true;
    if (memory != nullptr) {
      xcb_shm_detach(connection, seg);
      release();
    }
    id = ::shmget(IPC_PRIVATE, wanted, IPC_CREAT | 0600);
    if (id >= 0) {
      void* at = ::shmat(id, nullptr, SHM_RDONLY);
      if (at != reinterpret_cast<void*>(-1)) memory = static_cast<const char*>(at);
    }
    seg = xcb_generate_id(connection);
    if (memory != nullptr) {
      detail::Owned<xcb_generic_error_t> refused(
          xcb_request_check(connection, xcb_shm_attach_checked(connection, seg, static_cast<std::uint32_t>(id), 0)));
      if (!refused) {
        // Attached: nobody else needs to find it by id any more.
        ::shmctl(id, IPC_RMID, nullptr);
        size = wanted;
        return true;
      }
    }
    // The server cannot share memory with us (another host, another IPC
    // namespace): plain GetImage from now on.
    release();
    failed = true;
    return false;
  }
};

std::shared_ptr<CaptureMemory> make_capture_memory() { return std::make_shared<CaptureMemory>(); }

namespace {

// GetImage through MIT-SHM: the pixels arrive in shared memory instead of
// through the socket. Nothing when the server cannot share memory with us;
// the plain GetImage follows then.
std::optional<Result<Pixels>> shared_image(const X11& x11, const Area& area) {
  const auto* shm = xcb_get_extension_data(x11.get(), &xcb_shm_id);
  if (shm == nullptr || !shm->present || !x11.capture_memory) return std::nullopt;
  CaptureMemory& memory = *x11.capture_memory;
  const std::size_t wanted = std::size_t{area.width} * area.height * 4;
  if (!memory.reserve(x11.get(), std::max<std::size_t>(wanted, 1))) return std::nullopt;
  auto image = reply(x11.get(),
                     xcb_shm_get_image(x11.get(), x11.root, area.x, area.y, area.width, area.height, ~0u,
                                       XCB_IMAGE_FORMAT_Z_PIXMAP, memory.seg, 0),
                     xcb_shm_get_image_reply);
  if (!image) return tl::unexpected(image.error());
  Pixels pixels{(*image)->depth, {}};
  // The reply's size is the image's, never more than the segment holds.
  const std::size_t size = std::min<std::size_t>((*image)->size, memory.size);
  pixels.bgrx = copy(memory.memory, size);
  return pixels;
}

Result<Pixels> plain_image(const X11& x11, const Area& area) {
  auto image = reply(x11.get(),
                     xcb_get_image(x11.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x11.root, area.x, area.y, area.width,
                                   area.height, ~0u),
                     xcb_get_image_reply);
  if (!image) return tl::unexpected(image.error());
  const auto* data = reinterpret_cast<const char*>(xcb_get_image_data(image->get()));
  const auto length = static_cast<std::size_t>(xcb_get_image_data_length(image->get()));
  return Pixels{(*image)->depth, copy(data, length)};
}

}  // namespace

Result<Capture> capture_primary_screen(const X11& x11) {
  auto area = primary_monitor(x11);
  if (!area) {
    auto geometry = reply(x11.get(), xcb_get_geometry(x11.get(), x11.root), xcb_get_geometry_reply);
    if (!geometry) return tl::unexpected(geometry.error());
    area = Area{0, 0, (*geometry)->width, (*geometry)->height};
  }
  auto shared = shared_image(x11, *area);
  auto image = shared ? std::move(*shared) : plain_image(x11, *area);
  if (!image) return tl::unexpected(image.error());

  const xcb_setup_t* setup = xcb_get_setup(x11.get());
  const std::uint8_t depth = image->depth;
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

  Capture capture;
  capture.bgrx = std::move(image->bgrx);
  if (std::uint64_t{area->width} * 4 * area->height > capture.bgrx.size()) {
    return tl::unexpected(std::string("The screen image had an unexpected size."));
  }
  capture.bgrx.resize(std::size_t{area->width} * 4 * area->height);
  capture.width = area->width;
  capture.height = area->height;
  capture.x = area->x;
  capture.y = area->y;
  return capture;
}

}  // namespace computer_x11
