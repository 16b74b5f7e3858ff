#include "workspace/bridge/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fmt/format.h>
#include <memory>

#include "platform/json/case.hpp"
#include "platform/os/fd.hpp"
#include "platform/os/os.hpp"

namespace workspace::files {

namespace fs = std::filesystem;
using platform::json::Json;
using platform::json::Record;
using platform::text::lossy_utf8;
using platform::text::lower;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

using platform::os::Fd;

std::string failure(const std::string& path, int error_number) {
  return path + ": " + platform::os::error_text(error_number);
}

std::string text_of(const fs::path& path) { return lossy_utf8(path.native()); }

// One folder's raw entries in the order the system lists them. Entries the
// system fails to report end the read, the way a failing iterator would.
struct RawEntry {
  std::string name;
  unsigned char type;  // d_type, DT_UNKNOWN when the file system does not say
};

// A NUL byte would silently cut the path short at the system call.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

tl::expected<std::vector<RawEntry>, int> read_folder(const std::string& path) {
  if (has_nul(path)) return tl::unexpected(EINVAL);
  DirPtr dir{::opendir(path.c_str())};
  if (!dir) return tl::unexpected(errno);
  std::vector<RawEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string{name}, entry->d_type});
  }
  return entries;
}

// Reads up to `limit` bytes, stopping early only at end of file; the limit
// holds even when the file grew since it was measured.
tl::expected<std::string, int> read_at_most(int fd, std::uint64_t limit) {
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, 1 << 20)));
  std::size_t used = 0;
  while (used < limit) {
    if (used == bytes.size()) bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, bytes.size() * 2)));
    ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(errno);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

bool readable_kind(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

// Opens without blocking (a FIFO swapped in after the status check would hang
// a plain open) and checks again what was opened.
tl::expected<std::string, std::string> read_file(const std::string& path, std::uint64_t limit) {
  Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (!fd) return tl::unexpected(failure(path, errno));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return tl::unexpected(failure(path, errno));
  if (!readable_kind(status.st_mode)) return tl::unexpected(path + ": Not a regular file");
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  auto bytes = read_at_most(fd.get(), limit);
  if (!bytes) return tl::unexpected(failure(path, bytes.error()));
  return std::move(*bytes);
}

// The extension the way path libraries define it: after the file name's last
// dot, except for a name that only starts with one. Empty when it is not UTF-8.
std::string extension_of(const std::string& path) {
  std::string_view name = path;
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name == "..") return {};
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view extension = name.substr(dot + 1);
  if (!platform::text::is_valid_utf8(extension)) return {};
  return lower(extension);
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// `inner` lies inside `outer` (or is it), compared component by component.
bool inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last component of "/a/"
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::optional<fs::path> resolve(const fs::path& path) {
  std::error_code error;
  auto resolved = fs::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

std::optional<std::string> direct_hit(const std::string& root, const fs::path& canonical_root, const std::string& name) {
  if (has_nul(name)) return std::nullopt;
  auto resolved = resolve(fs::path{root} / name);
  if (!resolved) return std::nullopt;
  struct stat status {};
  if (::stat(resolved->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  if (!inside(*resolved, canonical_root)) return std::nullopt;
  return text_of(fs::path{root} / resolved->lexically_relative(canonical_root));
}

struct Candidate {
  std::string name;     // as received
  std::string pattern;  // "/" + the normalised name
};

std::optional<Candidate> candidate(const std::string& name) {
  std::string normal = name;
  std::replace(normal.begin(), normal.end(), '\\', '/');
  normal = lower(normal);
  if (normal.size() > 1 && normal.starts_with("./")) normal.erase(0, 2);
  if (normal.starts_with('/')) return std::nullopt;
  if (normal.find("..") != std::string::npos) return std::nullopt;
  if (is_absolute(name)) return std::nullopt;
  // Bare words such as "makefile" or "readme" are too likely to be prose.
  if (normal.find_first_of("./") == std::string::npos) return std::nullopt;
  return Candidate{name, "/" + normal};
}

constexpr std::array<std::string_view, 9> skipped_folders = {
    ".git", "dist", "venv", ".next", ".venv", "build", "target", "__pycache__", "node_modules",
};

bool skipped(std::string_view name) {
  return std::find(skipped_folders.begin(), skipped_folders.end(), name) != skipped_folders.end();
}

// Entry type without following links; DT_UNKNOWN falls back to lstat.
std::optional<mode_t> entry_kind(const fs::path& path, unsigned char type) {
  switch (type) {
    case DT_DIR: return S_IFDIR;
    case DT_REG: return S_IFREG;
    case DT_LNK: return S_IFLNK;
    case DT_UNKNOWN: {
      struct stat status {};
      if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
      return status.st_mode & S_IFMT;
    }
    default: return S_IFIFO;  // some special file: neither entered nor matched
  }
}

// Breadth-first, folder entries in byte order, so files nearer the root win.
void search(const std::string& root, std::vector<Candidate> candidates, Found& found) {
  std::deque<fs::path> queue{fs::path{root}};
  std::uint64_t examined = 0;
  while (!queue.empty()) {
    fs::path folder = std::move(queue.front());
    queue.pop_front();
    auto entries = read_folder(folder.native());
    if (!entries) continue;
    std::sort(entries->begin(), entries->end(), [](const RawEntry& a, const RawEntry& b) { return a.name < b.name; });
    for (const auto& entry : *entries) {
      ++examined;
      fs::path path = folder / entry.name;
      auto kind = entry_kind(path, entry.type);
      if (!kind) continue;
      if (*kind == S_IFDIR) {
        if (!skipped(entry.name)) queue.push_back(std::move(path));
      } else if (*kind == S_IFREG) {
        std::string text = text_of(path);
        std::string key = text;
        std::replace(key.begin(), key.end(), '\\', '/');
        key = lower(key);
        std::erase_if(candidates, [&](const Candidate& c) {
          if (!key.ends_with(c.pattern)) return false;
          found[c.name] = text;
          return true;
        });
      }
      if (candidates.empty() || examined >= search_limit) return;
    }
  }
}

// mkdir -p that reports the first real failure, like the usual library calls:
// an existing folder is fine, an existing file in the way is not.
int create_folders(const fs::path& path) {
  if (path.empty()) return ENOENT;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int error = errno;
  if (error == ENOENT && path.has_parent_path() && path.parent_path() != path) {
    if (int parent = create_folders(path.parent_path()); parent != 0) return parent;
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    error = errno;
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return 0;
  return error;
}

}  // namespace

std::string_view image_type(std::string_view lower_extension) {
  if (lower_extension == "png") return "image/png";
  if (lower_extension == "jpg" || lower_extension == "jpeg") return "image/jpeg";
  if (lower_extension == "gif") return "image/gif";
  if (lower_extension == "webp") return "image/webp";
  return {};
}

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += rest == 2 ? alphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

Record to_json(const Entry& entry) {
  Record record = Record::object();
  record["name"] = entry.name;
  record["path"] = entry.path;
  record["isDir"] = entry.is_dir;
  return record;
}

Record to_json(const std::vector<Entry>& entries) {
  Record array = Record::array();
  for (const auto& entry : entries) array.push_back(to_json(entry));
  return array;
}

Record to_json(const Preview& preview) {
  Record record = Record::object();
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, TextPreview>) {
          record["kind"] = "text";
          record["text"] = p.text;
          record["truncated"] = p.truncated;
        } else if constexpr (std::is_same_v<T, ImagePreview>) {
          record["kind"] = "image";
          record["src"] = p.src;
        } else {
          record["kind"] = "binary";
        }
        record["size"] = p.size;
      },
      preview);
  return record;
}

Json to_json(const Found& found) {
  Json object = Json::object();
  for (const auto& [name, path] : found) object[name] = path;
  return object;
}

tl::expected<std::vector<Entry>, std::string> list(const std::string& path) {
  auto raw = read_folder(path);
  if (!raw) return tl::unexpected(failure(path, raw.error()));
  std::vector<Entry> entries;
  entries.reserve(raw->size());
  for (const auto& item : *raw) {
    fs::path full = fs::path{path} / item.name;
    struct stat status {};
    bool is_dir = ::stat(full.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    entries.push_back({lossy_utf8(item.name), text_of(full), is_dir});
  }
  std::vector<std::string> keys;
  std::vector<std::size_t> order(entries.size());
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    keys.push_back(lower(entries[i].name));
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (entries[a].is_dir != entries[b].is_dir) return entries[a].is_dir;
    return keys[a] < keys[b];
  });
  std::vector<Entry> sorted;
  sorted.reserve(entries.size());
  for (auto i : order) sorted.push_back(std::move(entries[i]));
  return sorted;
}

tl::expected<Preview, std::string> preview(const std::string& path) {
  if (has_nul(path)) return tl::unexpected(failure(path, EINVAL));
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return tl::unexpected(failure(path, errno));
  if (!readable_kind(status.st_mode)) return tl::unexpected(path + ": Not a regular file");
  const auto size = static_cast<std::uint64_t>(status.st_size);

  if (auto type = image_type(extension_of(path)); !type.empty() && size <= image_limit) {
    // Never more than was measured, so the data and `size` agree and a file
    // growing under us cannot push the read past the image limit.
    auto bytes = read_file(path, size);
    if (!bytes) return tl::unexpected(bytes.error());
    return ImagePreview{fmt::format("data:{};base64,{}", type, base64(*bytes)), size};
  }

  auto bytes = read_file(path, text_limit);
  if (!bytes) return tl::unexpected(bytes.error());
  if (bytes->find('\0') != std::string::npos) return BinaryPreview{size};
  return TextPreview{lossy_utf8(*bytes), size > text_limit, size};
}

Found find(const std::string& root, const std::vector<std::string>& names) {
  Found found;
  if (has_nul(root)) return found;
  auto canonical_root = resolve(fs::path{root});
  if (!canonical_root) return found;
  std::vector<Candidate> candidates;
  for (const auto& name : names) {
    if (auto hit = direct_hit(root, *canonical_root, name)) {
      found[name] = std::move(*hit);
      continue;
    }
    if (auto c = candidate(name)) candidates.push_back(std::move(*c));
  }
  if (!candidates.empty()) search(root, std::move(candidates), found);
  return found;
}

tl::expected<std::string, std::string> no_project_dir(const fs::path& home) {
  fs::path folder = home / "Brivane" / "Chats";
  if (has_nul(folder.native()))
    return tl::unexpected(fmt::format("could not create {}: {}", text_of(folder), platform::os::error_text(EINVAL)));
  if (int error = create_folders(folder); error != 0)
    return tl::unexpected(fmt::format("could not create {}: {}", text_of(folder), platform::os::error_text(error)));
  return folder.native();
}

}  // namespace workspace::files
