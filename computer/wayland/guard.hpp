// The own-window guard, client side: before an action lands, the computer-use
// server asks the desktop application over its workspace bridge whether the
// target is one of the application's windows. Blocking; runs on the server's
// request thread with no lock held. Fails closed: anything but a clear "not
// ours" refuses.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace computer_wayland {

using namespace std::chrono_literals;

// Where the bridge listens ("127.0.0.1:4711") and its token, both exactly as
// the harness passed them on.
struct Bridge {
  std::string addr;
  std::string token;
};

// Both BRIVANE_WORKSPACE_BRIDGE and BRIVANE_WORKSPACE_TOKEN, or none.
std::optional<Bridge> bridge_from_env();

inline constexpr auto guard_connect_limit = 3s;
inline constexpr auto guard_reply_limit = 3s;
inline constexpr std::size_t guard_reply_max = 8192;

inline constexpr std::string_view couldnt_ask =
    "Refused: couldn't ask Brivane Desktop which window is there, so nothing was done. Is it still open?";
inline constexpr std::string_view own_window =
    "Refused: that is a Brivane window. Approvals must come from the user, not the agent.";

// `kind` is "point" (the window under the pointer) or "focus" (the focused
// window). Only a loopback address with a literal IP is ever dialled, so the
// question never leaves the machine and needs no name lookup.
tl::expected<void, std::string> guard(const std::optional<Bridge>& bridge, std::string_view kind);

}  // namespace computer_wayland
