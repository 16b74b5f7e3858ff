#include "app/updater/install.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/json/json.hpp"

namespace updater {

namespace {

std::string system_error(int error) { return std::strerror(error); }

struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::optional<std::filesystem::path> appimage_file() {
  const char* value = std::getenv("APPIMAGE");
  if (!value || !*value) return std::nullopt;
  struct stat info {};
  if (::stat(value, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::filesystem::path{value};
}

// Reads the whole file in pieces; `each` sees every piece in order.
template <class Each>
tl::expected<void, std::string> read_pieces(const std::filesystem::path& file, Each each) {
  FileDescriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return tl::unexpected(system_error(errno));
  std::array<char, 1 << 16> buffer;
  while (true) {
    ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(system_error(errno));
    }
    if (got == 0) return {};
    if (!each(std::string_view{buffer.data(), static_cast<size_t>(got)})) return {};
  }
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  }
  return true;
}

// An AppImage of type 2 is an ELF executable with "AI" and the type byte at
// offset 8 of its identification bytes.
tl::expected<bool, std::string> is_appimage(const std::filesystem::path& file) {
  std::string head;
  auto read = read_pieces(file, [&](std::string_view piece) {
    head.append(piece.substr(0, 11 - head.size()));
    return head.size() < 11;
  });
  if (!read) return tl::unexpected(read.error());
  return head.size() == 11 && head.compare(0, 4, "\x7f" "ELF") == 0 && head.compare(8, 3, "AI\x02") == 0;
}

tl::expected<void, std::string> copy_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
  FileDescriptor out{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (out.fd < 0) return tl::unexpected(system_error(errno));
  std::optional<std::string> write_error;
  auto read = read_pieces(from, [&](std::string_view piece) {
    while (!piece.empty()) {
      ssize_t written = ::write(out.fd, piece.data(), piece.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        write_error = system_error(errno);
        return false;
      }
      piece.remove_prefix(static_cast<size_t>(written));
    }
    return true;
  });
  if (!read) return read;
  if (write_error) return tl::unexpected(*write_error);
  if (::fsync(out.fd) != 0) return tl::unexpected(system_error(errno));
  return {};
}

}  // namespace

std::optional<std::string> install_blocker() {
  if (appimage_file()) return std::nullopt;
  return "Only the AppImage can update itself. Download the new version instead.";
}

tl::expected<PrivateFolder, std::string> PrivateFolder::create(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
  std::string pattern = (base / (std::string{prefix} + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return tl::unexpected(system_error(errno));
  return PrivateFolder{std::filesystem::path{pattern}};
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

tl::expected<void, std::string> check_download(const Downloaded& downloaded, const Download& target) {
  const std::filesystem::path& file = downloaded.file;
  if (target.size) {
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    if (error) return tl::unexpected(error.message());
    if (size != *target.size) return tl::unexpected(std::string{"The download doesn't match the expected size. Try again."});
  }
  if (target.sha256 && !same_ignoring_case(downloaded.sha256, *target.sha256)) {
    return tl::unexpected(std::string{"The download doesn't match its checksum. Try again."});
  }
  auto appimage = is_appimage(file);
  if (!appimage) return tl::unexpected(appimage.error());
  if (!*appimage) return tl::unexpected(std::string{"The download isn't an AppImage."});
  return {};
}

tl::expected<void, std::string> install_appimage(const std::filesystem::path& downloaded) {
  auto appimage = appimage_file();
  if (!appimage) return tl::unexpected(std::string{"Brivane isn't running as an AppImage."});
  if (!appimage->has_filename()) return tl::unexpected(std::string{"The AppImage has no file name."});
  std::string name = platform::text::lossy_utf8(appimage->filename().string());
  std::filesystem::path staging = appimage->parent_path() / ("." + name + ".update");

  if (auto copied = copy_synced(downloaded, staging); !copied) {
    ::unlink(staging.c_str());
    return tl::unexpected("Couldn't write next to " + appimage->string() + ": " + copied.error());
  }
  if (::chmod(staging.c_str(), 0755) != 0) return tl::unexpected(system_error(errno));
  if (::rename(staging.c_str(), appimage->c_str()) != 0) {
    std::string error = system_error(errno);
    ::unlink(staging.c_str());
    return tl::unexpected("Couldn't replace the AppImage: " + error);
  }
  return {};
}

}  // namespace updater
