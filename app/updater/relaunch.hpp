// Starting the installed version and ending this one. GUI thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/runtime/child_process.hpp"

namespace updater {

// What the AppImage runtime sets for the running image; a new image must not
// inherit them, or it would run with the old one's libraries and paths.
inline constexpr std::array<std::string_view, 13> appimage_variables = {
    "APPDIR", "APPIMAGE", "ARGV0", "OWD", "LD_LIBRARY_PATH", "GDK_PIXBUF_MODULE_FILE", "GIO_EXTRA_MODULES",
    "GSETTINGS_SCHEMA_DIR", "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0", "PYTHONHOME", "PERLLIB",
    "QT_PLUGIN_PATH"};

// Starts `appimage` with no arguments, this process's folder, streams and
// environment less the variables above, and does not wait for it.
tl::expected<void, std::string> start_new_version(const asio::any_io_executor& executor, const std::string& appimage);

}  // namespace updater
