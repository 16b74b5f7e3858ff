// The file explorer's native side: folder listings for the tree, previews for
// the preview pane (and plugin logos), turning file names an agent mentions into
// real paths under the chat's project folder, and the folder for chats without a
// project. Every function reads the file system afresh and blocks while it does:
// callers run them on the runtime's blocking pool (see files_commands.hpp), never
// on an io thread or the GUI thread. Nothing here keeps state or takes locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "platform/json/json.hpp"

namespace workspace::files {

// Previews read this much of a file that is not shown as an image (512 KiB).
constexpr std::uint64_t text_limit = 524288;
// Larger files with an image extension are previewed like any other file.
constexpr std::uint64_t image_limit = 8388608;
// The name search gives up after examining this many folder entries.
constexpr std::uint64_t search_limit = 20000;

// One row of a folder listing.
struct Entry {
  std::string name;  // UTF-8, invalid bytes replaced by U+FFFD
  std::string path;  // the listed folder as received, joined with the name
  bool is_dir = false;  // links followed: a dangling link is no folder
};

struct TextPreview {
  std::string text;  // the first `text_limit` bytes, decoded lossily
  bool truncated = false;
  std::uint64_t size = 0;
};
struct ImagePreview {
  std::string src;  // data URL with the whole file in base64
  std::uint64_t size = 0;
};
struct BinaryPreview {
  std::uint64_t size = 0;
};
using Preview = std::variant<TextPreview, ImagePreview, BinaryPreview>;

// Name as received -> path text. Names not found are absent.
using Found = std::map<std::string, std::string>;

// Records as the page reads them, members in declaration order.
platform::json::Record to_json(const Entry& entry);
platform::json::Record to_json(const std::vector<Entry>& entries);
platform::json::Record to_json(const Preview& preview);
platform::json::Json to_json(const Found& found);

// The folder's entries, hidden ones included, folders first, then by
// lower-cased name. Fails with "{path}: {error}" when the folder cannot be read.
tl::expected<std::vector<Entry>, std::string> list(const std::string& path);

// Fails with "{path}: {error}"; anything that is neither a regular file nor a
// folder (a FIFO, a device, a socket) fails with "{path}: Not a regular file"
// before it is opened, because reading one could block a worker for good.
tl::expected<Preview, std::string> preview(const std::string& path);

// Resolves names under `root`: direct hits first, then a breadth-first walk for
// the rest. Never fails; an unusable root gives an empty map.
Found find(const std::string& root, const std::vector<std::string>& names);

// `home`/Brivane/Chats, created with its missing parents. Fails with
// "could not create {path}: {error}".
tl::expected<std::string, std::string> no_project_dir(const std::filesystem::path& home);

// Helpers shared with the tests.
// The media type for an image extension ("png", "jpg", ...), empty otherwise.
std::string_view image_type(std::string_view lower_extension);
std::string base64(std::string_view bytes);

}  // namespace workspace::files
