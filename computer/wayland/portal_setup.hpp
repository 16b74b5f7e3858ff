// What computer use on Wayland needs from the system, and putting it there:
// a portal that drives keyboard and pointer, GStreamer's tools with the
// PipeWire source and the PNG encoder, and the user's permission (the saved
// restore token). Runs in the desktop application, on the blocking pool:
// every call blocks, probes afresh and caches nothing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platform/json/json.hpp"

namespace computer_wayland {

using namespace std::chrono_literals;

struct PortalStatus {
  bool available = false;
  bool allowed = false;
  std::optional<std::string> install;  // package names joined by spaces
  std::optional<std::string> reason;
};

platform::json::Record to_json(const PortalStatus& status);

// Where the system's own tools are looked for. Package managers come only from
// the system folders and pkexec only from its one place, whatever PATH says:
// they run as root. Tests point these elsewhere; nothing else changes them.
struct SystemTools {
  std::vector<std::string> manager_folders = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};
  std::string pkexec = "/usr/bin/pkexec";
  std::chrono::milliseconds inspect_limit = 10s;
};

// Some entry of PATH joined with `name` is a regular file (links followed; the
// execute bit is not looked at). The absolute path found, or none.
std::optional<std::string> which(std::string_view name);

// The ordered package names still missing (empty: nothing), or a finding that
// says why they cannot be installed from here.
tl::expected<std::vector<std::string>, std::string> missing_packages(const SystemTools& tools = {});

PortalStatus portal_status(const SystemTools& tools = {});

// The install command followed by the package names, one item each.
std::vector<std::string> install_command(const std::vector<std::string>& command,
                                         const std::vector<std::string>& packages);

// Installs what is missing through pkexec and restarts the portal service.
// Installs run one at a time; a second one waits and then looks again.
tl::expected<void, std::string> install_portal(const SystemTools& tools = {});

}  // namespace computer_wayland
