// The page's road to the harness: `rpc`, `rpc_respond`, `rpc_respond_error`,
// `restart_server`, `server_status`, and `set_brivane_path` (which stores the
// pick and then awaits a full restart). All but `server_status` are async.
#pragma once

#include "app/command.hpp"

namespace harness {

app::Commands harness_commands();

}  // namespace harness
