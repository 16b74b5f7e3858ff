# The desktop application's computer-use commands; the tool server itself is
# the `computer` library.
brivane_library(computer_info
  SOURCES info_commands.cpp
  DEPS platform_command computer computer_wayland harness workspace_bridge)
brivane_test(computer_info_test SOURCES info_commands_test.cpp DEPS computer_info)
