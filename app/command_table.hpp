// The table of the program's own commands: every area's rows, gathered once
// when the application is built.
#pragma once

#include "platform/command/command.hpp"

namespace app {

Commands command_table();

}  // namespace app
