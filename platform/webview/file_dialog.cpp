#include "platform/webview/file_dialog.hpp"

#include <fmt/format.h>

namespace platform::webview {

using json::Json;

namespace {

bool flag(const Json& args, const char* key) {
  return args.is_object() && args.contains(key) && args.at(key).is_boolean() && args.at(key).get<bool>();
}

std::optional<std::string> text(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args.at(key).is_string()) return std::nullopt;
  return args.at(key).get<std::string>();
}

std::optional<FileFilter> filter_of(const Json& entry) {
  if (!entry.is_object() || !entry.contains("name") || !entry.at("name").is_string()) return std::nullopt;
  if (!entry.contains("extensions") || !entry.at("extensions").is_array()) return std::nullopt;
  FileFilter filter{entry.at("name").get<std::string>(), {}};
  for (const auto& extension : entry.at("extensions")) {
    if (!extension.is_string()) return std::nullopt;
    filter.extensions.push_back(extension.get<std::string>());
  }
  return filter;
}

}  // namespace

tl::expected<FileDialogRequest, std::string> file_dialog_request(FileDialogKind kind, std::string_view command,
                                                                 const Json& args) {
  FileDialogRequest request;
  if (kind == FileDialogKind::open) {
    request.directory = flag(args, "directory");
    request.multiple = flag(args, "multiple");
  }
  const char* fallback_title = kind == FileDialogKind::save ? "Save file"
                               : request.directory          ? "Choose a folder"
                                                            : "Choose a file";
  request.title = text(args, "title").value_or(fallback_title);
  request.default_path = text(args, "defaultPath");

  if (!args.is_object() || !args.contains("filters") || args.at("filters").is_null()) return request;
  const auto& filters = args.at("filters");
  if (!filters.is_array()) {
    return tl::unexpected(fmt::format("invalid args `filters` for command `{}`: invalid type: {}, expected a list",
                                      command, filters.type_name()));
  }
  for (const auto& entry : filters) {
    auto filter = filter_of(entry);
    if (!filter) {
      return tl::unexpected(fmt::format(
          "invalid args `filters` for command `{}`: each filter needs a text `name` and a list of text `extensions`",
          command));
    }
    request.filters.push_back(std::move(*filter));
  }
  // Folder choosers list folders only; a filter on file names would hide them all.
  if (request.directory) request.filters.clear();
  return request;
}

std::string extension_pattern(std::string_view extension) {
  if (extension.starts_with('.')) extension.remove_prefix(1);
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += {'[', lower, upper, ']'};
    }
  }
  return pattern;
}

}  // namespace platform::webview
