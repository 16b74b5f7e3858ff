// The page's commands for the Wayland portal: its status, asking for and
// forgetting the permission, and installing what is missing. Each body is a
// task of the application's runtime; the blocking work goes to its pool.
#pragma once

#include "platform/command/command.hpp"
#include "computer/wayland/portal_setup.hpp"

namespace computer_wayland {

// `computer_portal_status`, `computer_portal_allow`, `computer_portal_forget`,
// `computer_portal_install`. `tools` is where the system's tools are looked
// for; tests change it, the application never does.
app::Commands portal_commands(SystemTools tools = {});

}  // namespace computer_wayland
