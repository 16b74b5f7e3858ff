// The desktop application's commands about the computer-use tool server: what
// the harness needs to start it, the skill that teaches the agent to use it, and
// the two permission commands that only mean something on another system.
#pragma once

#include <filesystem>
#include <string>
#include <tl/expected.hpp>

#include "platform/command/command.hpp"

namespace computer_use {

// Writes {home}/skills/computer-use/SKILL.md (install) or removes that folder;
// answers the SKILL.md path either way.
tl::expected<std::string, std::string> install_skill(const std::filesystem::path& home, bool install);

// `computer_use_info`, `computer_use_skill`, `computer_mac_request`, `computer_mac_permissions`.
app::Commands info_commands();

}  // namespace computer_use
