#include "workspace/terminal/records.hpp"

namespace workspace::terminal {

platform::json::Record to_record(const TerminalInfo& info) {
  platform::json::Record out = platform::json::Record::object();
  out["id"] = info.id;
  out["title"] = info.title;
  out["cwd"] = info.cwd;
  out["running"] = info.running;
  return out;
}

platform::json::Record to_record(const Replay& replay) {
  platform::json::Record out = platform::json::Record::object();
  out["data"] = replay.data;
  out["end"] = replay.end;
  return out;
}

}  // namespace workspace::terminal
