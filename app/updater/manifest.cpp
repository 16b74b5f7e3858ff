#include "app/updater/manifest.hpp"

#include <fmt/format.h>

#include "platform/command/command.hpp"

namespace updater {

namespace {

using platform::json::Json;

std::string wrong_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", app::detail::describe(value), expected);
}

// Each reader gives the member's value or the reason the manifest is unreadable.
tl::expected<std::string, std::string> text_member(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return tl::unexpected(fmt::format("missing field `{}`", key));
  if (!found->is_string()) return tl::unexpected(wrong_type(*found, "a string"));
  return found->get<std::string>();
}

tl::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>{};
  if (!found->is_string()) return tl::unexpected(wrong_type(*found, "a string"));
  return std::optional<std::string>{found->get<std::string>()};
}

tl::expected<Download, std::string> read_download(const Json& value) {
  if (!value.is_object()) return tl::unexpected(wrong_type(value, "struct Download"));
  Download download;
  auto build = text_member(value, "build");
  if (!build) return tl::unexpected(build.error());
  auto url = text_member(value, "url");
  if (!url) return tl::unexpected(url.error());
  download.build = std::move(*build);
  download.url = std::move(*url);
  if (auto size = value.find("size"); size != value.end() && !size->is_null()) {
    if (!size->is_number_unsigned()) return tl::unexpected(wrong_type(*size, "u64"));
    download.size = size->get<std::uint64_t>();
  }
  auto sha256 = optional_text(value, "sha256");
  if (!sha256) return tl::unexpected(sha256.error());
  download.sha256 = std::move(*sha256);
  return download;
}

}  // namespace

tl::expected<Latest, std::string> read_latest(std::string_view text) {
  auto parsed = platform::json::parse(text);
  if (!parsed) return tl::unexpected(parsed.error());
  const Json& root = *parsed;
  if (!root.is_object()) return tl::unexpected(wrong_type(root, "struct Latest"));
  Latest latest;
  auto version = text_member(root, "version");
  if (!version) return tl::unexpected(version.error());
  latest.version = std::move(*version);
  auto notes = optional_text(root, "release_notes");
  if (!notes) return tl::unexpected(notes.error());
  latest.release_notes = std::move(*notes);
  if (auto downloads = root.find("downloads"); downloads != root.end()) {
    if (!downloads->is_array()) return tl::unexpected(wrong_type(*downloads, "a sequence"));
    for (const auto& entry : *downloads) {
      auto download = read_download(entry);
      if (!download) return tl::unexpected(download.error());
      latest.downloads.push_back(std::move(*download));
    }
  }
  return latest;
}

std::string normalise_version(std::string_view version) {
  std::string_view trimmed = platform::text::trim(version);
  if (!trimmed.empty() && (trimmed.front() == 'v' || trimmed.front() == 'V')) trimmed.remove_prefix(1);
  return std::string{trimmed};
}

const Download* install_target(const Latest& latest) {
  for (const auto& download : latest.downloads) {
    if (download.build == "linux-x64") return &download;
  }
  return nullptr;
}

platform::json::Record update_info(std::string_view current, const Latest& latest, const std::optional<std::string>& blocker) {
  const Download* target = install_target(latest);
  std::optional<std::string> reason = blocker;
  if (!reason && !target) reason = std::string{no_installer};
  std::string normalised = normalise_version(latest.version);
  std::optional<std::string> notes;
  if (latest.release_notes) {
    std::string_view trimmed = platform::text::trim(*latest.release_notes);
    if (!trimmed.empty()) notes = std::string{trimmed};
  }
  using platform::json::Record;
  Record info = Record::object();
  info["current"] = std::string{current};
  info["latest"] = normalised;
  info["available"] = !normalised.empty() && normalised != normalise_version(current);
  info["notes"] = notes ? Record(*notes) : Record(nullptr);
  info["url"] = target ? Record(target->url) : Record(nullptr);
  info["size"] = target && target->size ? Record(*target->size) : Record(nullptr);
  info["canInstall"] = !reason;
  info["reason"] = reason ? Record(*reason) : Record(nullptr);
  return info;
}

std::string folder_prefix(std::string_view normalised_version) {
  std::string name = "brivane-update-";
  for (char c : normalised_version) name += (c == '/' || c == '\\') ? '_' : c;
  return name;
}

}  // namespace updater
