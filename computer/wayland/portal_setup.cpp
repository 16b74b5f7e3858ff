#include "computer/wayland/portal_setup.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "computer/wayland/portal.hpp"
#include "computer/wayland/token.hpp"
#include "platform/runtime/child_process.hpp"

namespace computer_wayland {
namespace {

using platform::runtime::ChildProcess;
using platform::runtime::ExitStatus;
using platform::runtime::SpawnOptions;
using platform::runtime::Stdio;

struct Manager {
  const char* executable;
  std::vector<std::string> install;
  std::vector<std::string> screenshot_packages;
};

const std::vector<Manager>& managers() {
  static const std::vector<Manager> table = {
      {"apt-get",
       {"apt-get", "install", "-y"},
       {"gstreamer1.0-tools", "gstreamer1.0-pipewire", "gstreamer1.0-plugins-good"}},
      {"dnf", {"dnf", "install", "-y"}, {"gstreamer1", "pipewire-gstreamer", "gstreamer1-plugins-good"}},
      {"pacman", {"pacman", "-S", "--needed", "--noconfirm"}, {"gstreamer", "gst-plugin-pipewire", "gst-plugins-good"}},
      {"zypper",
       {"zypper", "--non-interactive", "install"},
       {"gstreamer-utils", "gstreamer-plugin-pipewire", "gstreamer-plugins-good"}},
  };
  return table;
}

constexpr std::string_view cant_drive = "This desktop's portal can't control the mouse and keyboard.";
constexpr std::string_view no_portal_here =
    "This desktop doesn't offer apps a way to share the screen and control input, so computer use can't run here.";
constexpr std::string_view no_gstreamer = "Install GStreamer's tools and its PipeWire plugin to take screenshots.";
constexpr std::string_view pieces_missing =
    "Some system pieces that let Brivane see the screen and use the mouse and keyboard are missing.";

bool regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

struct FoundManager {
  const Manager* manager;
  std::string path;
};

std::optional<FoundManager> find_manager(const SystemTools& tools) {
  for (const auto& manager : managers()) {
    for (const auto& folder : tools.manager_folders) {
      std::string path = folder + "/" + manager.executable;
      if (regular_file(path)) return FoundManager{&manager, path};
    }
  }
  return std::nullopt;
}

tl::expected<bool, std::string> probe_portal() {
  auto made = runtime();
  if (!made) return tl::unexpected(made.error());
  return portal_ready(**made);
}

std::optional<std::vector<std::string>> portal_packages() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  std::string name = desktop != nullptr ? desktop : "";
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  auto has = [&](std::string_view word) { return name.find(word) != std::string::npos; };
  if (has("gnome") || has("unity") || has("ubuntu"))
    return std::vector<std::string>{"xdg-desktop-portal", "xdg-desktop-portal-gnome"};
  if (has("kde")) return std::vector<std::string>{"xdg-desktop-portal", "xdg-desktop-portal-kde"};
  return std::nullopt;
}

// Runs a tool to its end, or kills it at `limit` (then its status names the
// signal), on an io_context of this call's own. The error is the system's
// text when it could not start.
tl::expected<ExitStatus, std::string> run_tool(SpawnOptions options, std::optional<std::chrono::milliseconds> limit) {
  asio::io_context io;
  auto child = ChildProcess::spawn(io.get_executor(), std::move(options));
  if (!child) return tl::unexpected(child.error());
  ExitStatus status;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        using namespace asio::experimental::awaitable_operators;
        if (!limit) {
          status = co_await child->wait();
          co_return;
        }
        asio::steady_timer timer(io, *limit);
        auto first = co_await (child->wait() || timer.async_wait(asio::use_awaitable));
        if (first.index() == 0) {
          status = std::get<0>(first);
          co_return;
        }
        [[maybe_unused]] auto killed = child->signal(SIGKILL);
        status = co_await child->wait();
      },
      asio::detached);
  io.run();
  return status;
}

bool inspect(const std::string& program, const char* element, const SystemTools& tools) {
  SpawnOptions options;
  options.program = program;
  options.args = {element};
  options.in = Stdio::null;
  options.out = Stdio::null;
  options.err = Stdio::null;
  auto status = run_tool(std::move(options), tools.inspect_limit);
  return status && status->success();
}

bool screenshot_tools_complete(const SystemTools& tools) {
  if (!which("gst-launch-1.0")) return false;
  auto inspector = which("gst-inspect-1.0");
  if (!inspector) return false;
  return inspect(*inspector, "pipewiresrc", tools) && inspect(*inspector, "pngenc", tools);
}

std::string joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, " ")); }

// One install at a time: two would fight over the package manager's lock.
std::mutex install_mutex;

}  // namespace

platform::json::Record to_json(const PortalStatus& status) {
  using platform::json::Record;
  return Record{{"available", status.available},
                {"allowed", status.allowed},
                {"install", status.install ? Record(*status.install) : Record(nullptr)},
                {"reason", status.reason ? Record(*status.reason) : Record(nullptr)}};
}

std::optional<std::string> which(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view entries = path;
  for (;;) {
    auto colon = entries.find(':');
    std::string_view folder = entries.substr(0, colon);
    // An empty entry means the working folder, as the shell takes it.
    std::string candidate = folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
    if (regular_file(candidate)) {
      std::error_code ignored;
      return std::filesystem::absolute(candidate, ignored).string();
    }
    if (colon == std::string_view::npos) return std::nullopt;
    entries.remove_prefix(colon + 1);
  }
}

tl::expected<std::vector<std::string>, std::string> missing_packages(const SystemTools& tools) {
  std::vector<std::string> packages;
  auto manager = find_manager(tools);
  auto ready = probe_portal();
  if (ready && !*ready) return tl::unexpected(std::string(cant_drive));
  if (!ready) {
    auto portal = portal_packages();
    if (!portal) return tl::unexpected(std::string(no_portal_here));
    packages = std::move(*portal);
  }
  if (!screenshot_tools_complete(tools)) {
    if (!manager) return tl::unexpected(std::string(no_gstreamer));
    const auto& shots = manager->manager->screenshot_packages;
    packages.insert(packages.end(), shots.begin(), shots.end());
  }
  if (packages.empty() || (manager && regular_file(tools.pkexec))) return packages;
  return tl::unexpected(fmt::format("Install these packages to use computer use: {}.", joined(packages)));
}

PortalStatus portal_status(const SystemTools& tools) {
  PortalStatus status;
  status.allowed = read_token().has_value();
  auto missing = missing_packages(tools);
  if (!missing) {
    status.reason = missing.error();
  } else if (!missing->empty()) {
    status.install = joined(*missing);
    status.reason = std::string(pieces_missing);
  } else {
    status.available = true;
  }
  return status;
}

std::vector<std::string> install_command(const std::vector<std::string>& command,
                                         const std::vector<std::string>& packages) {
  std::vector<std::string> items = command;
  items.insert(items.end(), packages.begin(), packages.end());
  return items;
}

tl::expected<void, std::string> install_portal(const SystemTools& tools) {
  std::lock_guard lock(install_mutex);
  auto missing = missing_packages(tools);
  if (!missing) return tl::unexpected(missing.error());
  if (missing->empty()) return {};
  auto manager = find_manager(tools);
  if (!manager) return tl::unexpected(std::string("Brivane doesn't know this system's package manager."));

  auto command = install_command(manager->manager->install, *missing);
  SpawnOptions options;
  options.program = tools.pkexec;
  // pkexec runs its program as root: the absolute path found in a system
  // folder, never a name for root's PATH to resolve.
  options.args = command;
  options.args.front() = manager->path;
  options.in = Stdio::inherit;
  options.out = Stdio::inherit;
  options.err = Stdio::inherit;
  auto status = run_tool(std::move(options), std::nullopt);
  if (!status) return tl::unexpected(fmt::format("Couldn't start pkexec: {}", status.error()));

  if (status->code == 0) {
    if (auto systemctl = which("systemctl")) {
      SpawnOptions restart;
      restart.program = *systemctl;
      restart.args = {"--user", "restart", "xdg-desktop-portal.service"};
      restart.in = Stdio::inherit;
      restart.out = Stdio::inherit;
      restart.err = Stdio::inherit;
      run_tool(std::move(restart), std::nullopt);
    }
    return {};
  }
  if (status->code == 126) return tl::unexpected(std::string("The install was cancelled."));
  return tl::unexpected(fmt::format("The install failed. Try running `sudo {}` in a terminal.", joined(command)));
}

}  // namespace computer_wayland
