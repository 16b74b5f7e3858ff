// Putting a downloaded update in place of the running AppImage. Blocking file
// work: callers run it on the runtime's blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "app/updater/download.hpp"
#include "app/updater/manifest.hpp"

namespace updater {

// Nothing when `APPIMAGE` names a regular file (links followed), else why this
// client cannot install an update.
std::optional<std::string> install_blocker();

// A private folder for one installation: made with mode 0700 under the
// system's temporary directory (`TMPDIR` when set), removed with everything in
// it when the holder goes.
class PrivateFolder {
 public:
  static tl::expected<PrivateFolder, std::string> create(std::string_view prefix);
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder();
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// The checks between the download and the replacement: the size the manifest
// gave, the checksum when it gave one (against the one the download took),
// then that the file is an AppImage.
tl::expected<void, std::string> check_download(const Downloaded& downloaded, const Download& target);

// Copies the file beside the AppImage as a hidden staging file (0755, synced)
// and renames it over the AppImage: the rename is the only step that changes
// the installed file. An `APPIMAGE` that is a symbolic link is itself replaced.
tl::expected<void, std::string> install_appimage(const std::filesystem::path& downloaded);

}  // namespace updater
