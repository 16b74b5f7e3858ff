#include "computer/wayland/portal_reply.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace computer_wayland {
namespace {

PortalError other(std::string text) { return {PortalError::Kind::other, std::move(text)}; }

}  // namespace

std::string describe(const PortalError& error) {
  switch (error.kind) {
    case PortalError::Kind::cancelled:
      return "Screen control wasn't allowed: the system dialog was closed or denied.";
    case PortalError::Kind::no_interface:
      return "This desktop has no remote desktop portal, so apps can't control the screen.";
    case PortalError::Kind::other:
      break;
  }
  return "The desktop portal failed: " + error.text;
}

PortalError response_error(std::uint32_t code) {
  if (code == 1) return {PortalError::Kind::cancelled, "Portal request didn't succeed: Cancelled"};
  if (code == 2) return other("Portal request didn't succeed: Other");
  return other(fmt::format("Portal request didn't succeed: unknown response code {}", code));
}

std::optional<Response> read_response(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return std::nullopt;
  guint32 code = 0;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  return Response{code, Variant::take(results)};
}

Result<std::string> created_session(const Response& created) {
  if (created.code != 0) return tl::unexpected(describe(response_error(created.code)));
  // Older portals hand the session back as a string, newer ones as a path.
  auto handle = created.results.lookup("session_handle", "s");
  if (!handle) handle = created.results.lookup("session_handle", "o");
  if (!handle || !g_variant_is_object_path(g_variant_get_string(handle.get(), nullptr))) {
    return tl::unexpected(describe(other("the portal named no session")));
  }
  return std::string{g_variant_get_string(handle.get(), nullptr)};
}

Result<Started> started_session(const Response& started) {
  if (started.code != 0) return tl::unexpected(describe(response_error(started.code)));
  std::uint32_t granted = 0;
  if (auto value = started.results.lookup("devices", "u")) granted = g_variant_get_uint32(value.get());
  if ((granted & (keyboard | pointer)) != (keyboard | pointer)) {
    return tl::unexpected(std::string{"Screen control needs both the mouse and the keyboard. Allow both in the dialog."});
  }
  auto streams = started.results.lookup("streams", "a(ua{sv})");
  if (!streams || g_variant_n_children(streams.get()) == 0) {
    return tl::unexpected(std::string{"No screen was shared. Pick a screen in the dialog."});
  }
  std::uint32_t node = 0;
  GVariant* properties = nullptr;
  g_variant_get_child(streams.get(), 0, "(u@a{sv})", &node, &properties);
  auto first = Variant::take(properties);
  auto size = first.lookup("size", "(ii)");
  if (!size) return tl::unexpected(std::string{"The portal didn't say how big the screen is."});
  std::int32_t width = 0;
  std::int32_t height = 0;
  g_variant_get(size.get(), "(ii)", &width, &height);

  std::optional<std::string> restore_token;
  if (auto saved = started.results.lookup("restore_token", "s")) restore_token = g_variant_get_string(saved.get(), nullptr);
  return Started{Size{std::max(width, 1), std::max(height, 1)}, node, std::move(restore_token)};
}

Result<bool> devices_offered(GVariant* types) {
  if (types == nullptr || !g_variant_is_of_type(types, G_VARIANT_TYPE_UINT32)) {
    return tl::unexpected(describe(other("AvailableDeviceTypes is not an unsigned 32-bit number")));
  }
  std::uint32_t bits = g_variant_get_uint32(types);
  if (bits >= 8) return tl::unexpected(describe(other(fmt::format("unknown device types {}", bits))));
  return (bits & (keyboard | pointer)) == (keyboard | pointer);
}

}  // namespace computer_wayland
