#include "workspace/bridge/workspace_mcp.hpp"

#include <unistd.h>

#include "platform/mcp/line_server.hpp"

namespace workspace_mcp {

// No method is served yet: the agent's workspace tools arrive with the bridge's
// tool dispatch, and until then every request is answered "Method not found".
void run() {
  platform::mcp::serve_lines(STDIN_FILENO, STDOUT_FILENO, [](const platform::mcp::Request& request) {
    return tl::expected<platform::mcp::Json, platform::mcp::RpcError>{
        tl::unexpect, platform::mcp::method_not_found(request.method)};
  });
}

}  // namespace workspace_mcp
