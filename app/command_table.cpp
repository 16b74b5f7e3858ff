#include "app/command_table.hpp"

#include <iterator>

#include "app/shell_commands.hpp"
#include "workspace/bridge/workspace.hpp"

namespace app {

Commands command_table() {
  Commands table;
  auto add = [&](Commands rows) { std::move(rows.begin(), rows.end(), std::back_inserter(table)); };
  add(shell_commands());
  add(workspace::workspace_commands());
  return table;
}

}  // namespace app
