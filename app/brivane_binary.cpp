#include "app/brivane_binary.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/settings.hpp"

namespace app {

namespace locate {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string{value};
}

std::optional<std::string> non_empty_env(const char* name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// Links followed; the execute permission is deliberately not looked at, so a
// file without it is still found and its start then reports why it failed.
bool is_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<Stamped> stamped(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Stamped{path, info.st_mtim};
}

std::optional<fs::path> running_executable() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

// A checkout build is only trusted when nobody but the user (or root) could
// have put it there: from the folder where the walk found the checkout down to
// the file, nothing may be writable by group or others or owned by a stranger.
// Otherwise a file planted under a shared folder such as /tmp would be run.
bool safely_owned(const fs::path& ancestor, const fs::path& file) {
  const uid_t me = ::geteuid();
  auto check = [me](const fs::path& p) {
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0) return false;
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return false;
    return info.st_uid == me || info.st_uid == 0;
  };
  if (!check(ancestor)) return false;
  fs::path current = ancestor;
  for (const auto& part : file.lexically_relative(ancestor)) {
    current /= part;
    if (!check(current)) return false;
  }
  return true;
}

std::optional<std::string> newest_installed_release() {
  std::optional<fs::path> home;
  if (auto value = non_empty_env("BRIVANE_HOME")) {
    home = fs::path{*value};
  } else if (auto user_home = env("HOME")) {
    home = fs::path{*user_home} / ".brivane";
  }
  if (!home) return std::nullopt;
  std::error_code error;
  fs::directory_iterator it{*home / "packages" / "standalone" / "releases", error};
  if (error) return std::nullopt;
  std::optional<Stamped> best;
  // Listing order of the file system, not sorted: on equal times the entry
  // listed later wins.
  for (; it != fs::directory_iterator{}; it.increment(error)) {
    if (error) break;
    auto candidate = newest_release(it->path());
    if (!candidate) continue;
    if (!best || !later(best->mtime, candidate->mtime)) best = std::move(candidate);
  }
  if (!best) return std::nullopt;
  return best->path;
}

std::optional<std::string> checkout_build(const fs::path& own_exe) {
  for (fs::path d = own_exe;; d = d.parent_path()) {
    fs::path base = d / "brivane-cli" / "quarn-rs" / "target";
    auto release = newest_checkout_build((base / "release" / "brivane").string());
    auto debug = newest_checkout_build((base / "debug" / "brivane").string());
    if (release && !safely_owned(d, release->path)) release.reset();
    if (debug && !safely_owned(d, debug->path)) debug.reset();
    if (release && debug) return later(release->mtime, debug->mtime) ? release->path : debug->path;
    if (release) return release->path;
    if (debug) return debug->path;
    if (!d.has_relative_path() || d.parent_path() == d) return std::nullopt;
  }
}

}  // namespace

bool later(const std::timespec& a, const std::timespec& b) {
  if (a.tv_sec != b.tv_sec) return a.tv_sec > b.tv_sec;
  return a.tv_nsec > b.tv_nsec;
}

std::optional<Stamped> newest_release(const fs::path& entry) {
  return stamped((entry / "bin" / "brivane").string());
}

std::optional<Stamped> newest_checkout_build(const std::string& path) { return stamped(path); }

std::optional<std::string> find_brivane_from(const std::optional<std::string>& configured,
                                             const std::optional<std::string>& resource_harness_dir,
                                             const std::optional<fs::path>& own_exe) {
  // 1. The user's pick, exactly as stored.
  if (configured && is_file(*configured)) return configured;

  // 2. BRIVANE_BIN (empty counts as a path that is no file).
  if (auto bin = env("BRIVANE_BIN"); bin && is_file(*bin)) return bin;

  // 3. Bundled with the application.
  if (resource_harness_dir) {
    auto bundled = (fs::path{*resource_harness_dir} / "bin" / "brivane").string();
    if (is_file(bundled)) return bundled;
  }

  // 4. Next to the running executable.
  if (own_exe && own_exe->has_parent_path()) {
    auto beside = (own_exe->parent_path() / "brivane").string();
    if (is_file(beside)) return beside;
  }

  // 5. PATH, in order; an empty entry means the current directory.
  if (auto path = env("PATH")) {
    std::string_view rest = *path;
    while (true) {
      auto colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      std::string candidate = entry.empty() ? std::string{"brivane"} : (fs::path{entry} / "brivane").string();
      if (is_file(candidate)) return candidate;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }

  // 6. The install folder.
  std::optional<fs::path> install_dir;
  if (auto dir = non_empty_env("BRIVANE_INSTALL_DIR")) {
    install_dir = fs::path{*dir};
  } else if (auto home = env("HOME")) {
    install_dir = fs::path{*home} / ".local" / "bin";
  }
  if (install_dir) {
    auto installed = (*install_dir / "brivane").string();
    if (is_file(installed)) return installed;
  }

  // 7. The newest installed release.
  if (auto release = newest_installed_release()) return release;

  // 8. A checkout build above the running executable.
  if (own_exe) return checkout_build(*own_exe);
  return std::nullopt;
}

std::optional<std::string> find_brivane(const std::optional<std::string>& configured,
                                        const std::optional<std::string>& resource_harness_dir) {
  return find_brivane_from(configured, resource_harness_dir, running_executable());
}

}  // namespace locate

tl::expected<std::string, std::string> brivane_binary(const platform::webview::AppHandle& app) {
  std::optional<std::string> resource_harness_dir;
  if (auto resources = app.resource_dir()) {
    resource_harness_dir = (std::filesystem::path{*resources} / "harness").string();
  }
  auto found = locate::find_brivane(configured_brivane_path(app), resource_harness_dir);
  if (!found) return tl::unexpected(std::string{brivane_not_found});
  return *found;
}

}  // namespace app
