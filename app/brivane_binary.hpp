// Where the harness executable is: the user's pick first, then a fixed order of
// places (environment, bundled resources, next to the client, PATH, the install
// folder, the newest installed release, a checkout build next to the client).
// Nothing is cached: every call reads the environment and the settings file
// again. Blocking file-system work on the caller's thread.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/webview/app_handle.hpp"

namespace app {

inline constexpr std::string_view brivane_not_found = "Brivane CLI not found.";

// The harness executable's path (unchanged, not made absolute) or "Brivane CLI not found.".
// A harness shipped with the app is looked for under the resource directory the
// framework resolved for the running executable.
tl::expected<std::string, std::string> brivane_binary(const platform::webview::AppHandle& app);

namespace locate {

struct Stamped {
  std::string path;
  std::timespec mtime{};
};

// True when `a` is strictly later than `b` (seconds, then nanoseconds).
bool later(const std::timespec& a, const std::timespec& b);

// entry/"bin"/"brivane" with its modification time (links followed), or nothing.
std::optional<Stamped> newest_release(const std::filesystem::path& entry);
// `path` with its modification time (links followed), or nothing.
std::optional<Stamped> newest_checkout_build(const std::string& path);

// The search itself, for the running executable.
std::optional<std::string> find_brivane(const std::optional<std::string>& configured,
                                        const std::optional<std::string>& resource_harness_dir);

// The same search with the running executable's path given (nullopt: it cannot
// be obtained), so the two candidates that depend on it can be tested.
std::optional<std::string> find_brivane_from(const std::optional<std::string>& configured,
                                             const std::optional<std::string>& resource_harness_dir,
                                             const std::optional<std::filesystem::path>& own_exe);

}  // namespace locate

}  // namespace app
