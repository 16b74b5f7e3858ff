// Every command of the harness connection, for the application's table: the
// page's road to the harness (`rpc`, `rpc_respond`, `rpc_respond_error`,
// `restart_server`, `server_status`, `set_brivane_path`), gathered here with
// the rows of the thread, account and installer commands from their own files.
#pragma once

#include "platform/command/command.hpp"

namespace harness {

app::Commands harness_commands();

}  // namespace harness
