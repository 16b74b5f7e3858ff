// The page's five automation commands. `automation_list`, `automation_save`,
// `automation_set_status` and `automation_delete` are synchronous (GUI thread,
// inside the dispatcher); `automation_run_now` is a task of the runtime and answers
// once the run has started. Each finds the application's one `scheduler::Scheduler`
// in the state store.
#pragma once

#include "platform/command/command.hpp"

namespace automations {

app::Commands automation_commands();

}  // namespace automations
