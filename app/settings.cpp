#include "app/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/json/json.hpp"
#include "platform/os/fd.hpp"
#include "platform/os/os.hpp"

namespace app {

namespace {

constexpr std::string_view key = "brivanePath";

// One writer at a time: the file is rewritten in place, without a lock file.
std::mutex write_lock;

}  // namespace

std::string written_form(const Settings& settings) {
  std::string value = "null";
  if (settings.brivane_path) {
    value = nlohmann::json(*settings.brivane_path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return "{\n  \"" + std::string{key} + "\": " + value + "\n}";
}

tl::expected<Settings, std::string> parse_settings(std::string_view text) {
  // Only a repeated "brivanePath" in the top-level object is refused; keys the
  // client does not know are ignored, repeated or not.
  int seen = 0;
  platform::json::Json::parser_callback_t count_key = [&seen](int depth, platform::json::Json::parse_event_t event,
                                                                platform::json::Json& parsed) {
    if (event == platform::json::Json::parse_event_t::key && depth == 1 && parsed == key) ++seen;
    return true;
  };
  auto parsed = platform::json::parse(text, count_key);
  if (!parsed) return tl::unexpected(std::move(parsed.error()));
  const auto& value = *parsed;
  if (!value.is_object()) return tl::unexpected(std::string{"invalid type: expected struct Settings"});
  if (seen > 1) return tl::unexpected("duplicate field `" + std::string{key} + "`");
  Settings settings;
  auto found = value.find(key);
  if (found == value.end() || found->is_null()) return settings;
  if (!found->is_string()) return tl::unexpected(std::string{"invalid type: expected a string or null"});
  settings.brivane_path = found->get<std::string>();
  return settings;
}

tl::expected<std::string, std::string> settings_path(const platform::webview::AppHandle& app) {
  std::string dir = app.config_dir();
  if (dir.empty()) return tl::unexpected(std::string{"unable to resolve the application configuration directory"});
  std::error_code error;
  // 0o777 before the umask, which is what create_directories uses.
  std::filesystem::create_directories(dir, error);
  if (error) return tl::unexpected(error.message());
  return (std::filesystem::path{dir} / "settings.json").string();
}

std::optional<std::string> configured_brivane_path(const platform::webview::AppHandle& app) {
  auto path = settings_path(app);
  if (!path) return std::nullopt;
  std::ifstream file{*path, std::ios::binary};
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  auto settings = parse_settings(text.str());
  if (!settings) return std::nullopt;
  return settings->brivane_path;
}

tl::expected<void, std::string> write_settings(const platform::webview::AppHandle& app, const Settings& settings) {
  std::string bytes = written_form(settings);
  auto path = settings_path(app);
  if (!path) return tl::unexpected(path.error());

  std::lock_guard lock{write_lock};
  platform::os::Fd fd{::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)};
  if (fd.get() < 0) return tl::unexpected(platform::os::error_text(errno));
  // The file is rewritten in place, so the room for the new text is taken
  // before a byte of the old one changes: a full disk then leaves the old
  // file as it was. A file that cannot reserve room (a file system without
  // the call, a device) is written as it is.
  if (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    return tl::unexpected(platform::os::error_text(errno));
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const auto offset = static_cast<off_t>(bytes.size() - rest.size());
    ssize_t n = ::pwrite(fd.get(), rest.data(), rest.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(platform::os::error_text(errno));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 || fd.close() != 0)
    return tl::unexpected(platform::os::error_text(errno));
  return {};
}

}  // namespace app
