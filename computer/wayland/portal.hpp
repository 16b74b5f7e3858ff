// A thin client of the XDG desktop portal's RemoteDesktop, ScreenCast,
// Session and Request interfaces, and the conversation that opens one
// combined remote-desktop and screen-cast session. Every D-Bus call and
// signal runs on the portal runtime's worker (runtime.hpp); the functions
// here block their calling thread until the portal has answered, which may
// take as long as the user leaves the portal's dialog open.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

#include "computer/wayland/portal_reply.hpp"
#include "computer/wayland/runtime.hpp"
#include "platform/webview/detail/gobject.hpp"

namespace computer_wayland {

using namespace std::chrono_literals;
using platform::webview::detail::GPtr;

// How long the portal may take to answer CreateSession, SelectDevices and
// SelectSources (Start waits for the user and has no limit).
inline constexpr std::chrono::milliseconds answer_limit = 60s;

// The error's own text, without a prefix.
std::string fail(const PortalError& error);
std::string fail(const std::error_code& error);

// One interface of the portal service, known to exist when made.
struct Proxy {
  GPtr<GDBusConnection> bus;
  std::string interface;
};

// The portal's session object; shared with the session's stop watch.
struct SessionObject {
  GPtr<GDBusConnection> bus;
  std::string path;
};

// An open and started session. Dropping it does not close it: the owner does.
struct PortalSession {
  Proxy remote;
  Proxy screencast;
  std::shared_ptr<const SessionObject> session;
  Size size;           // the first stream's, each side at least 1
  std::uint32_t node;  // the first stream's PipeWire node
};

// Opens a new session, offering `restore_token` to SelectDevices; saves the
// token the portal hands back. Once CreateSession has named a session, every
// failure closes it before returning.
Result<PortalSession> open_session(Runtime& runtime, const std::optional<std::string>& restore_token,
                                   std::chrono::milliseconds limit = answer_limit);

// Session.Close, awaited; its outcome does not matter to anyone.
void close_session(Runtime& runtime, const SessionObject& session);

// Whether the portal offers both keyboard and pointer; shows nothing to the user.
Result<bool> portal_ready(Runtime& runtime);

// Asks the user through the portal's dialog (never with a saved token), keeps
// the restore token the answer carries and closes the session at once.
Result<void> request_permission(std::chrono::milliseconds limit = answer_limit);

// A method of `proxy`'s interface that answers with an empty reply (the
// Notify* calls); `args` is a floating tuple, consumed.
tl::expected<void, PortalError> call(Runtime& runtime, const Proxy& proxy, const char* method, GVariant* args);

// ScreenCast.OpenPipeWireRemote: an owned, close-on-exec descriptor.
tl::expected<int, PortalError> open_pipewire_remote(Runtime& runtime, const PortalSession& session);

// Calls `closed` on the worker at the session's first Closed signal. The
// subscription ends with that signal or with the runtime.
void watch_closed(Runtime& runtime, std::shared_ptr<const SessionObject> session, std::function<void()> closed);

}  // namespace computer_wayland
