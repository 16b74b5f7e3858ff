// Rules of the embedded asset scheme: which request path names which stored
// file and with which MIME type it is served. Pure functions, no GTK.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::webview {

inline constexpr std::string_view asset_scheme = "brivane";
inline constexpr std::string_view asset_host = "app";
inline constexpr std::string_view asset_origin = "brivane://app";

// The stored file a request path names: "/" and "" name "/index.html"; the
// query and fragment are dropped; percent escapes are decoded; a path with a
// ".." or "." segment, a NUL or a backslash is refused (none).
std::optional<std::string> asset_path(std::string_view request_path);

// The MIME type served for a stored path, by its extension.
std::string_view mime_type_for(std::string_view path);

bool is_html(std::string_view path);

// "brivane://app/<page>" for a page path such as "index.html".
std::string asset_url(std::string_view page);

// Whether `url` is served by the asset scheme (any path on our host).
bool is_asset_url(std::string_view url);

}  // namespace platform::webview
