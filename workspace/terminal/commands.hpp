// The page's six terminal commands. All are synchronous: they run on the GUI
// thread inside the dispatcher and only take the registry's short locks
// (writing queues what the terminal cannot take at once).
#pragma once

#include "platform/command/command.hpp"

namespace workspace::terminal {

app::Commands terminal_commands();

}  // namespace workspace::terminal
