// Test helper: the X11 functions as the accessibility reader sees them, a set
// of processes that are ours, a set that cannot be told, and a record of the
// processes whose window was raised.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "computer/atspi.hpp"

namespace computer_testing {

struct Desk {
  std::set<std::uint32_t> ours;
  std::set<std::uint32_t> unknown;
  std::vector<std::uint32_t> raised;

  computer_linux_atspi::Hooks hooks() {
    using computer_input::Result;
    return {[this](std::uint32_t pid) -> Result<bool> {
              if (unknown.count(pid)) return tl::unexpected(std::string("Refused: could not identify"));
              return ours.count(pid) > 0;
            },
            [this](std::uint32_t pid) -> Result<void> {
              raised.push_back(pid);
              return {};
            }};
  }
};

inline std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace computer_testing
