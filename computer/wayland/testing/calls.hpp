// Test helper: the lines the fake portal logs for the calls that open and
// close a session, as open_session sends them.
#pragma once

#include <string>
#include <vector>

namespace computer_wayland::testing {

using Calls = std::vector<std::string>;

// Brought in whole by the tests: `using namespace computer_wayland::testing::calls;`.
namespace calls {

inline const std::string create = "CreateSession({handle_token: TOKEN, session_handle_token: TOKEN})";
inline const std::string sources =
    "SelectSources(SESSION, {handle_token: TOKEN, types: uint32 1, multiple: false, cursor_mode: uint32 1, "
    "persist_mode: uint32 0})";
inline const std::string start = "Start(SESSION, '', {handle_token: TOKEN})";
inline const std::string close_call = "Close()";

// SelectDevices, offering `token` when there is one.
inline std::string devices_with(const std::string& token) {
  std::string restore = token.empty() ? "" : "restore_token: '" + token + "', ";
  return "SelectDevices(SESSION, {handle_token: TOKEN, types: uint32 3, " + restore + "persist_mode: uint32 2})";
}

inline const std::string devices = devices_with("");

}  // namespace calls
}  // namespace computer_wayland::testing
