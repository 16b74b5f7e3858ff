// The questions the agent's workspace tools put to the user before they act:
// the approval record shown as a card in the main window, the three answers
// and the record builders. Waiting for the answer is `Workspace::gate`
// (workspace.hpp); no GTK here, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/command/command.hpp"
#include "platform/json/json.hpp"

namespace workspace {

struct Approval {
  std::string id;  // a fresh random UUID
  std::string title;
  std::string detail;
  std::string session_label;  // the caption of the "for the rest of the run" button
  std::string key;            // the session key; never leaves the process
};

enum class Decision { once, session, deny };

// "Run in terminal {id}" or "Run in a new terminal"; key "terminal".
Approval terminal_approval(std::optional<std::uint32_t> terminal, std::string detail);
// "Allow {host} this session"; key "browser:{origin}".
Approval browser_approval(std::string_view origin, std::string title, std::string detail);

// {"id","title","detail","sessionLabel"} in that order; the key stays out.
platform::json::Record to_record(const Approval& approval);

// "once", "session" or "deny"; anything else is refused with the reader's
// unknown-variant text that names the three.
tl::expected<Decision, std::string> from_json(const platform::json::Json& value, app::Decode<Decision>);

inline constexpr std::string_view declined_text =
    "The user declined this. Don't try it another way; ask them what to do.";
inline constexpr std::string_view unanswered_text = "Nobody answered the approval, so this was not done.";

}  // namespace workspace
