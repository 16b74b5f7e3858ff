# The workspace state, the bridge's connections, approvals, guard answer and
# the agent's terminal, file and browser tools.
brivane_library(workspace_bridge
  SOURCES
    workspace.cpp
    workspace_commands.cpp
    approvals.cpp
    bridge.cpp
    request.cpp
    dispatch.cpp
    guard.cpp
    terminal_tools.cpp
    tool_args.cpp
    browser_tools.cpp
  DEPS platform_command platform_json platform_os platform_runtime platform_webview workspace_terminal)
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

# The official MCP client from the front end's own dependencies lists the tools.
find_program(NODE_EXECUTABLE node)
set(workspace_mcp_sdk ${CMAKE_SOURCE_DIR}/frontend/node_modules/@modelcontextprotocol/sdk)
if(NODE_EXECUTABLE AND EXISTS ${workspace_mcp_sdk}/package.json)
  add_executable(workspace_mcp_probe tests/workspace_mcp_probe.cpp)
  target_link_libraries(workspace_mcp_probe PRIVATE brivane_options workspace_mcp)
  add_test(NAME workspace_mcp_sdk_client
    COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/sdk_client.mjs
            ${workspace_mcp_sdk} $<TARGET_FILE:workspace_mcp_probe>)
  set_tests_properties(workspace_mcp_sdk_client PROPERTIES LABELS unit TIMEOUT 120)
endif()
