// Whether an application on the accessibility bus is really a part of our own
// program: WebKit runs each page in auxiliary processes (inside bubblewrap when
// sandboxed) whose accessible objects would otherwise be listed as apps of
// their own. Reads /proc only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "computer/desktop.hpp"

namespace computer_linux_atspi {

inline constexpr int max_lineage_steps = 32;

// The parent id from /proc/{pid}/stat (it follows the last ")", as the
// command name between the parentheses may hold any character).
std::optional<std::uint32_t> parent_pid(std::uint32_t pid);

// The file name of /proc/{pid}/exe's target, without " (deleted)".
std::optional<std::string> executable_name(std::uint32_t pid);

// A WebKit auxiliary process ("WebKit…Process") or its sandbox ("bwrap").
bool passes_through(std::string_view executable);

// True when `pid` reaches a process of ours by walking up through WebKit's
// auxiliary processes only; any other process on the way ends the walk.
bool spawned_through_webkit(std::uint32_t pid,
                            const std::function<computer_input::Result<bool>(std::uint32_t)>& is_ours);

}  // namespace computer_linux_atspi
