// The portal's restore token, kept in one small per-user file that the desktop
// application and the computer-use server both read and write. Plain blocking
// calls from any thread; no locks. Nothing here reports a failure: a file that
// cannot be read looks like no token, a save that fails leaves the file as it
// was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace computer_wayland {

// {state}/brivane-desktop/computer-use-portal-token, where {state} is
// XDG_STATE_HOME when absolute, else $HOME/.local/state when HOME is absolute,
// else the password entry's home (when absolute) joined with .local/state.
std::optional<std::filesystem::path> token_path();

// The saved token without surrounding white space; none for no file, an
// unreadable or non-UTF-8 file, or nothing but white space.
std::optional<std::string> read_token();

// Replaces the file through a fresh 0600 file beside it and a rename, so a
// reader never meets a half-written token and a link there is replaced, not
// followed.
void save_token(std::string_view token);

void forget_permission();

}  // namespace computer_wayland
