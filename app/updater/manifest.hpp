// The release manifest and what `updater_check` makes of it. Pure functions:
// no I/O, no threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "platform/json/json.hpp"

namespace updater {

struct Download {
  std::string build;
  std::string url;
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha256;  // hex, any letter case
};

struct Latest {
  std::string version;
  std::optional<std::string> release_notes;
  std::vector<Download> downloads;
};

// Strict: a missing required member, a value of the wrong type or text that
// is not JSON is an error (the reader's text); unknown members are ignored.
tl::expected<Latest, std::string> read_latest(std::string_view text);

// White_Space trimmed at both ends, then one leading "v" or "V" removed.
std::string normalise_version(std::string_view version);

// The first "linux-x64" entry; later ones of that name are ignored.
const Download* install_target(const Latest& latest);

inline constexpr std::string_view no_installer = "This release has no installer for this computer.";

// `UpdateInfo`, every key present, in order.
platform::json::Record update_info(std::string_view current, const Latest& latest, const std::optional<std::string>& blocker);

// "brivane-update-{version}" with every "/" and "\" made "_".
std::string folder_prefix(std::string_view normalised_version);

}  // namespace updater
