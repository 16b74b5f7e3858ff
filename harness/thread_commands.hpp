// The client's own work on threads for the page: `thread_trace` (a rollout log
// read into per-turn traces, inside the dispatcher) and `thread_generate_title`
// (a chat named through a hidden thread, as a task).
#pragma once

#include "platform/command/command.hpp"

namespace harness {

app::Commands thread_commands();

}  // namespace harness
