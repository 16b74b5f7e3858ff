// The one command whose whole body belongs to the application shell.
#pragma once

#include "platform/command/command.hpp"

namespace app {

// `no_project_dir`
Commands shell_commands();

}  // namespace app
