// The workspace tool server mode (`--workspace-mcp`): a Model Context Protocol
// server on standard input and output that offers the thirteen workspace tools
// and forwards each call, one at a time over a fresh connection, to the running
// desktop application's bridge. One thread, blocking reads and writes; it
// opens no window, starts no thread and writes nothing to standard error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace workspace_mcp {

using platform::json::Json;

// Where the desktop's bridge listens, from BRIVANE_WORKSPACE_BRIDGE and
// BRIVANE_WORKSPACE_TOKEN.
struct Bridge {
  std::string addr;  // "127.0.0.1:port"
  std::string token;
};

// Present only when both variables are set (empty counts) and valid UTF-8.
std::optional<Bridge> bridge_from_env();

// Serves standard input until it ends, fails or a reply cannot be written.
void run();
// The same over any pair of descriptors, with the bridge given.
void serve(int in_fd, int out_fd, const std::optional<Bridge>& bridge);

// The tool call's result: the bridge's answer line parsed, whatever it holds,
// or an error tool result saying why there is none.
Json forward(const std::optional<Bridge>& bridge, const Json& params);

// The thirteen tool descriptors in their fixed order.
Json tools();
Json schema(Json properties, const std::vector<std::string>& required);
Json terminal_id();
Json element();

}  // namespace workspace_mcp
