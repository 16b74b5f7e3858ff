# The workspace state, the bridge's connections, approvals, guard answer and
# the agent's terminal, file and browser tools.
brivane_library(workspace_bridge
  SOURCES
    workspace.cpp
    workspace_commands.cpp
    approvals.cpp
    bridge.cpp
    dispatch.cpp
    guard.cpp
    terminal_tools.cpp
    tool_args.cpp
    browser_tools.cpp
  DEPS app_command platform_json platform_runtime platform_webview workspace_terminal)
brivane_test(workspace_bridge_test
  SOURCES workspace_test.cpp approvals_test.cpp bridge_test.cpp terminal_tools_test.cpp
  DEPS workspace_bridge)

# The `--workspace-mcp` process mode: the tool list and the forwarding of calls.
brivane_library(workspace_mcp SOURCES workspace_mcp.cpp mcp_tools.cpp DEPS platform_mcp workspace_bridge)
brivane_test(workspace_mcp_test SOURCES workspace_mcp_test.cpp DEPS workspace_mcp)

if(NOT BRIVANE_UNIT_ONLY)
  # The guard answer against a real GTK window on a private X server.
  brivane_test(workspace_guard_test SOURCES guard_test.cpp DEPS workspace_bridge platform_webview_testing LABELS gui)
endif()
