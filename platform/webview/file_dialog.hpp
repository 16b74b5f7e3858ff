// What a page asks of the native file dialogs ("plugin:dialog|open" and
// "plugin:dialog|save"), read from the call's arguments, and the globs their
// filters match with. Pure, no GTK: commands.cpp builds the dialogs from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platform/json/json.hpp"

namespace platform::webview {

enum class FileDialogKind { open, save };

// One entry of the dialog's file-type choice: a file is shown when its name
// ends in "." and one of `extensions`.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const FileFilter&) const = default;
};

struct FileDialogRequest {
  std::string title;
  bool directory = false;  // open only: folders are chosen
  bool multiple = false;   // open only: the answer is a list
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;  // none for a folder choice
  bool operator==(const FileDialogRequest&) const = default;
};

// `command` names the call in error texts. Missing or mistyped flags, title
// and default path fall back to their defaults; a `filters` that is not a
// list of {name, extensions} is refused, since a dialog without it would let
// any file through.
tl::expected<FileDialogRequest, std::string> file_dialog_request(FileDialogKind kind, std::string_view command,
                                                                 const json::Json& args);

// The glob one extension adds to a filter, ASCII letters matched in either
// case ("png" gives "*.[pP][nN][gG]"), since the toolkit's globs are
// case-sensitive and cameras write "IMG_1.JPG". A leading dot is dropped.
std::string extension_pattern(std::string_view extension);

}  // namespace platform::webview
