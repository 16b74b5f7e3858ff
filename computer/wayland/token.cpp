#include "computer/wayland/token.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/json/json.hpp"

namespace computer_wayland {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

// Without a usable HOME (a service started with a cleared environment) the
// user still has a home: the one the password database names.
std::optional<fs::path> password_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
  return fs::path(found->pw_dir);
}

void write_all(int fd, std::string_view bytes, bool& ok) {
  while (ok && !bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      ok = false;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

}  // namespace

std::optional<fs::path> token_path() {
  std::optional<fs::path> state = absolute_from_env("XDG_STATE_HOME");
  if (!state) {
    auto home = absolute_from_env("HOME");
    if (!home) home = password_home();
    if (home) state = *home / ".local" / "state";
  }
  if (!state) return std::nullopt;
  return *state / "brivane-desktop" / "computer-use-portal-token";
}

std::optional<std::string> read_token() {
  auto path = token_path();
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || !platform::text::is_valid_utf8(bytes)) return std::nullopt;
  auto token = platform::text::trim(bytes);
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

void save_token(std::string_view token) {
  auto path = token_path();
  if (!path) return;
  std::error_code ignored;
  fs::create_directories(path->parent_path(), ignored);
  std::string temporary = (path->parent_path() / ".computer-use-portal-token.XXXXXX").string();
  // mkostemp creates the file with mode 0600 whatever the umask.
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return;
  bool ok = true;
  write_all(fd, token, ok);
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(temporary.c_str(), path->c_str()) != 0) ::unlink(temporary.c_str());
}

void forget_permission() {
  if (auto path = token_path()) ::unlink(path->c_str());
}

}  // namespace computer_wayland
