// The two terminal records that cross the command bridge, and their JSON.
#pragma once

#include <cstdint>
#include <string>

#include "platform/json/json.hpp"

namespace workspace::terminal {

struct TerminalInfo {
  std::uint32_t id = 0;
  std::string title;
  std::string cwd;
  bool running = false;
  bool operator==(const TerminalInfo&) const = default;
};

struct Replay {
  std::string data;
  std::uint64_t end = 0;
};

platform::json::Record to_record(const TerminalInfo& info);
platform::json::Record to_record(const Replay& replay);

}  // namespace workspace::terminal
