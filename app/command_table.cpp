#include "app/command_table.hpp"

#include <iterator>

#include "app/shell_commands.hpp"
#include "app/updater/commands.hpp"
#include "automations/commands.hpp"
#include "computer/info_commands.hpp"
#include "computer/wayland/portal_commands.hpp"
#include "frontend/native/overlay.hpp"
#include "harness/commands.hpp"
#include "workspace/bridge/files_commands.hpp"
#include "workspace/bridge/workspace.hpp"
#include "workspace/browser/commands.hpp"
#include "workspace/terminal/commands.hpp"

namespace app {

Commands command_table() {
  Commands table;
  auto add = [&](Commands rows) { std::move(rows.begin(), rows.end(), std::back_inserter(table)); };
  add(shell_commands());
  add(harness::harness_commands());
  add(computer_use::info_commands());
  add(computer_wayland::portal_commands());
  add(workspace::workspace_commands());
  add(workspace::terminal::terminal_commands());
  add(workspace::browser::browser_commands());
  add(workspace::file_commands());
  add(automations::automation_commands());
  add(updater::updater_commands());
  add(overlay::pet_commands());
  return table;
}

}  // namespace app
