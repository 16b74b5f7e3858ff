# The workspace state: listener, token, switch and the file explorer's view.
brivane_library(workspace_bridge
  SOURCES workspace.cpp workspace_commands.cpp
  DEPS app_command platform_json platform_os)
brivane_test(workspace_bridge_test SOURCES workspace_test.cpp DEPS workspace_bridge)

# The `--workspace-mcp` process mode.
brivane_library(workspace_mcp SOURCES workspace_mcp.cpp DEPS platform_mcp)
