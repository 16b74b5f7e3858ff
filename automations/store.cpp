#include "automations/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/json/json.hpp"
#include "platform/os/fd.hpp"
#include "platform/os/os.hpp"

namespace automations {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view record_file = "automation.toml";
constexpr std::string_view runs_file = "runs.json";

using platform::os::Fd;
using platform::os::numbered_error_text;

tl::expected<std::string, std::string> read_file(const fs::path& path) {
  // A pipe would block the read and a device might never end it, holding up
  // every listing with it: neither is opened for longer than it takes to tell.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return tl::unexpected(numbered_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return tl::unexpected(numbered_error_text(errno));
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return tl::unexpected(std::string("not a regular file"));
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(numbered_error_text(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

tl::expected<std::string, std::string> read_text(const fs::path& path) {
  auto bytes = read_file(path);
  if (bytes && !platform::text::is_valid_utf8(*bytes)) return tl::unexpected(std::string("stream did not contain valid UTF-8"));
  return bytes;
}

bool valid_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// One mutex per automation folder for the whole process, whichever `Store` asks.
std::shared_ptr<std::mutex> folder_lock(const fs::path& folder) {
  static std::mutex registry_lock;
  static std::unordered_map<std::string, std::weak_ptr<std::mutex>> registry;
  std::error_code ignored;
  auto key = fs::absolute(folder, ignored).lexically_normal().string();
  std::lock_guard guard(registry_lock);
  if (auto existing = registry[key].lock()) return existing;
  auto created = std::make_shared<std::mutex>();
  registry[key] = created;
  // Drop entries of folders nobody holds any more, so the table stays small.
  if (registry.size() > 64) std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  return created;
}

}  // namespace

Store::Store(std::filesystem::path root) : root_(std::move(root)) {}

tl::expected<fs::path, std::string> Store::dir(std::string_view id) const {
  if (!valid_id(id)) return tl::unexpected(fmt::format("invalid automation id `{}`", id));
  return root_ / std::string(id);
}

tl::expected<Automation, std::string> Store::get(std::string_view id) const {
  auto folder = dir(id);
  if (!folder) return tl::unexpected(folder.error());
  const auto path = *folder / record_file;
  auto text = read_text(path);
  if (!text) return tl::unexpected(fmt::format("{}: {}", path.string(), text.error()));
  auto automation = automation_from_toml(*text);
  if (!automation) return tl::unexpected(fmt::format("{}: {}", path.string(), automation.error()));
  return automation;
}

std::vector<Automation> Store::list() const {
  std::vector<Automation> automations;
  std::error_code error;
  fs::directory_iterator entries(root_, error);
  if (error) return automations;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const auto& entry = *it;
    auto text = read_text(entry.path() / record_file);
    if (!text) continue;
    auto automation = automation_from_toml(*text);
    if (!automation || automation->id != entry.path().filename().string()) continue;
    automations.push_back(std::move(*automation));
  }
  std::stable_sort(automations.begin(), automations.end(),
                   [](const Automation& a, const Automation& b) { return a.created_at > b.created_at; });
  return automations;
}

std::vector<Run> Store::runs(std::string_view id) const {
  auto folder = dir(id);
  if (!folder) return {};
  auto text = read_text(*folder / runs_file);
  if (!text) return {};
  auto runs = runs_from_json_text(*text);
  if (!runs) return {};
  return std::move(*runs);
}

tl::expected<void, std::string> Store::save(const Automation& automation) const {
  auto folder = dir(automation.id);
  if (!folder) return tl::unexpected(folder.error());
  const auto lock = folder_lock(*folder);
  std::lock_guard guard(*lock);
  std::error_code error;
  fs::create_directories(*folder, error);
  if (error) return tl::unexpected(numbered_error_text(error));
  return write_atomic(*folder / record_file, to_toml(automation));
}

tl::expected<void, std::string> Store::record_run(std::string_view id, const Run& run) const {
  return update_runs(id, [&run](std::vector<Run>& runs) {
    const auto same = std::find_if(runs.begin(), runs.end(), [&run](const Run& stored) { return stored.id == run.id; });
    if (same != runs.end())
      *same = run;
    else
      runs.insert(runs.begin(), run);
  });
}

tl::expected<void, std::string> Store::update_runs(std::string_view id,
                                                   const std::function<void(std::vector<Run>&)>& change) const {
  auto folder = dir(id);
  if (!folder) return tl::unexpected(folder.error());
  const auto lock = folder_lock(*folder);
  std::lock_guard guard(*lock);

  const auto path = *folder / runs_file;
  std::vector<Run> runs;
  if (auto bytes = read_file(path)) {
    auto parsed = platform::text::is_valid_utf8(*bytes) ? runs_from_json_text(*bytes)
                                              : tl::unexpected(std::string("not UTF-8"));
    if (parsed) {
      runs = std::move(*parsed);
    } else {
      // Keep the broken history for whoever wants to look at it.
      auto aside = path;
      aside += fmt::format(".bad-{}", now_ms());
      if (::rename(path.c_str(), aside.c_str()) != 0) return tl::unexpected(numbered_error_text(errno));
    }
  }
  change(runs);
  if (runs.size() > run_history_limit) runs.resize(run_history_limit);
  return write_atomic(path, runs_to_json_text(runs));
}

tl::expected<void, std::string> Store::remove(std::string_view id) const {
  auto folder = dir(id);
  if (!folder) return tl::unexpected(folder.error());
  const auto lock = folder_lock(*folder);
  std::lock_guard guard(*lock);
  std::error_code error;
  fs::remove_all(*folder, error);
  if (error) return tl::unexpected(numbered_error_text(error));
  return {};
}

tl::expected<void, std::string> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
  auto temporary = path;
  temporary.replace_extension("tmp");
  {
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return tl::unexpected(numbered_error_text(errno));
    // A part written before the disk filled up is nobody's record: it goes.
    auto failed = [&temporary](int error) {
      ::unlink(temporary.c_str());
      return tl::unexpected(numbered_error_text(error));
    };
    while (!bytes.empty()) {
      const auto n = ::write(fd.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return failed(errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (fd.close() != 0) return failed(errno);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) return tl::unexpected(numbered_error_text(errno));
  return {};
}

std::string new_id() { return platform::os::random_uuid(); }

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace automations
