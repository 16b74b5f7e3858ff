// The page's commands of the file explorer and the "Working tree" view:
// `fs_list`, `fs_preview`, `fs_find` and `git_working_tree`. All four are
// asynchronous. The file-system work runs on the runtime's blocking pool when
// the state store holds the `platform::runtime::Runtime` (the io threads stay
// free for other tasks); git runs as child processes awaited on the io threads.
#pragma once

#include "platform/command/command.hpp"

namespace workspace {

app::Commands file_commands();

}  // namespace workspace
