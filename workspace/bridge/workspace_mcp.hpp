// The workspace tool server mode (`--workspace-mcp`): serves line-delimited
// JSON-RPC on standard input and output until input ends. Opens no window.
#pragma once

namespace workspace_mcp {

void run();

}  // namespace workspace_mcp
