// One executable, three process modes: the computer-use tool server, the
// workspace tool server, or the desktop application.
#include <string_view>
#include <vector>

#include "app/mode.hpp"
#include "app/run.hpp"
#include "computer/run.hpp"
#include "platform/runtime/child_process.hpp"
#include "workspace/bridge/workspace_mcp.hpp"

int main(int argc, char** argv) {
  platform::runtime::ignore_sigpipe();
  std::vector<std::string_view> items(argv, argv + argc);
  switch (app::choose_mode(items)) {
    case app::Mode::computer_use_server:
      computer_input::run();
      return 0;
    case app::Mode::workspace_server:
      workspace_mcp::run();
      return 0;
    case app::Mode::desktop:
      break;
  }
  app::choose_display_backend();
  app::choose_page_rendering();
  app::run({argv, argv + argc});
}
