// The command dispatcher: every page call that is not one of the web-view
// layer's own facility commands comes here, on the GUI thread. Calls from a
// browser tab are refused before the name is looked at; sync commands answer
// before `dispatch` returns, async ones from a runtime task later. Each call is
// answered exactly once.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/command/command.hpp"
#include "platform/runtime/runtime.hpp"

namespace app {

using Answer = std::function<void(CommandResult)>;

class Dispatcher {
 public:
  Dispatcher(Commands commands, platform::runtime::Runtime& runtime);

  // False when `name` is not a command (the caller then answers
  // "Command {name} not found"); `answer` is not called in that case.
  bool dispatch(const AppHandle& app, std::string label, const std::string& name, Json args, Answer answer) const;

 private:
  std::unordered_map<std::string, Command> table_;
  platform::runtime::Runtime& runtime_;
  mutable std::atomic<std::uint64_t> next_seq_{1};
};

}  // namespace app
