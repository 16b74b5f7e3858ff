// The workspace tool server alone, for the SDK client test: the same entry the
// desktop executable takes for `--workspace-mcp`, without the GTK application.
#include "workspace/bridge/workspace_mcp.hpp"

int main() {
  workspace_mcp::run();
  return 0;
}
