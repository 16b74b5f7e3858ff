// The client's one setting of its own, the harness executable the user picked,
// kept in `settings.json` under the application's configuration directory.
// Plain blocking file work on the caller's thread; writes are serialised so two
// pickers running at once never interleave their bytes in the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/webview/app_handle.hpp"

namespace app {

struct Settings {
  std::optional<std::string> brivane_path;  // "brivanePath"; nullopt is written as null
};

// The exact bytes of the file: "{\n  \"brivanePath\": <value>\n}", no final newline.
std::string written_form(const Settings& settings);

// The file's text; any failure makes the whole file unreadable (the caller then
// behaves as if there were no file). A second "brivanePath" key is refused.
tl::expected<Settings, std::string> parse_settings(std::string_view text);

// The full path of settings.json. Creates the configuration directory (and its
// parents) first, because reading the setting may be the first use of it.
tl::expected<std::string, std::string> settings_path(const platform::webview::AppHandle& app);

// The configured harness path, or nothing when the file is missing, unreadable,
// malformed or holds null. Never reports an error.
std::optional<std::string> configured_brivane_path(const platform::webview::AppHandle& app);

// Replaces the whole file with `settings` in its written form, in place (no
// temporary file); on a disk without room for the new text the old file stays
// whole. The error text is that of `settings_path` or the operating system's.
tl::expected<void, std::string> write_settings(const platform::webview::AppHandle& app, const Settings& settings);

}  // namespace app
