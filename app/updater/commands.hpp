// Self-update for an AppImage install: `updater_check` and `updater_install`
// run as tasks (the download streams on the runtime, the replacement runs on
// the blocking pool); `updater_relaunch` runs on the GUI thread.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/command/command.hpp"

namespace updater {

// Created empty at start-up. `pending` names an update the relaunch would
// install; nothing in this client stores one. `installing` keeps a second
// installation from sharing the first one's files.
struct UpdateState {
  std::mutex mutex;
  std::optional<std::string> pending;
  std::atomic<bool> installing{false};
};

app::Commands updater_commands();

}  // namespace updater
