// The account for the page: `account_info` (plan and usage from the service),
// `account_login` and `account_logout` (through the harness, then a restart),
// and `account_login_cancel`, which alone runs inside the dispatcher.
#pragma once

#include "platform/command/command.hpp"

namespace harness {

app::Commands account_commands();

}  // namespace harness
