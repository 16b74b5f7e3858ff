#include "app/shell_commands.hpp"

#include <cstdlib>

#include "workspace/bridge/files.hpp"

namespace app {

namespace {

CommandResult no_project_dir(const Args&, const Context&) {
  const char* home = std::getenv("HOME");
  if (!home) return tl::unexpected(std::string{"no home folder"});
  auto folder = workspace::files::no_project_dir(home);
  if (!folder) return tl::unexpected(folder.error());
  return Json(platform::text::lossy_utf8(*folder));
}

}  // namespace

Commands shell_commands() { return {{"no_project_dir", SyncBody{no_project_dir}}}; }

}  // namespace app
