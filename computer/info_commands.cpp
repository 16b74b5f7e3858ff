#include "computer/info_commands.hpp"

#include <fstream>
#include <system_error>

#include "computer/wayland/session.hpp"
#include "computer/x11_support.hpp"
#include "harness/app_server.hpp"
#include "platform/json/json.hpp"
#include "workspace/bridge/workspace.hpp"

namespace computer_use {

using platform::json::Record;

namespace {

constexpr std::string_view skill_text =
#include "computer/skill_text.inc"
    ;

constexpr const char* passed_through[] = {
    "BRIVANE_DESKTOP_SESSION", "BRIVANE_WORKSPACE_BRIDGE", "BRIVANE_WORKSPACE_TOKEN", "DISPLAY",
    "XAUTHORITY",              "WAYLAND_DISPLAY",          "XDG_SESSION_TYPE",        "XDG_CURRENT_DESKTOP",
    "XDG_RUNTIME_DIR",         "XDG_STATE_HOME",           "DBUS_SESSION_BUS_ADDRESS",
};

app::CommandResult computer_use_info(const app::Args&, const app::Context&) {
  auto exe = workspace::executable_path();
  if (!exe) return tl::unexpected(exe.error());
  const bool wayland = computer_wayland::is_wayland_session();
  std::optional<std::string> reason;
  if (!wayland) reason = computer_x11::unsupported_reason();
  Record env = Record::array();
  for (const char* name : passed_through) env.push_back(name);
  return Record{{"exe", *exe},
                {"flag", "--computer-use-mcp"},
                {"supported", wayland || !reason},
                {"reason", reason ? Record(*reason) : Record(nullptr)},
                {"portal", wayland},
                {"permissions", false},
                {"env", std::move(env)}};
}

app::CommandResult computer_use_skill(const app::Args& args, const app::Context& context) {
  auto install = args.get<bool>("install");
  if (!install) return tl::unexpected(install.error());
  auto server = context.app.state<harness::AppServer>();
  auto home = server ? server->home() : std::nullopt;
  if (!home) return tl::unexpected(std::string{"the Brivane harness is not running"});
  auto path = install_skill(*home, *install);
  if (!path) return tl::unexpected(path.error());
  return platform::json::Json(*path);
}

app::CommandResult computer_mac_request(const app::Args& args, const app::Context&) {
  auto kind = args.get<std::string>("kind");
  if (!kind) return tl::unexpected(kind.error());
  return tl::unexpected(std::string{"Only macOS asks for these permissions."});
}

app::CommandResult computer_mac_permissions(const app::Args&, const app::Context&) {
  return tl::unexpected(std::string{"Only macOS asks for these permissions."});
}

}  // namespace

tl::expected<std::string, std::string> install_skill(const std::filesystem::path& home, bool install) {
  const auto folder = home / "skills" / "computer-use";
  const auto file = folder / "SKILL.md";
  std::error_code error;
  if (install) {
    std::filesystem::create_directories(folder, error);
    if (error) return tl::unexpected(error.message());
    std::ofstream out{file, std::ios::binary | std::ios::trunc};
    out << skill_text;
    out.close();
    if (!out) return tl::unexpected(std::error_code{errno, std::generic_category()}.message());
  } else {
    std::filesystem::remove_all(folder, error);
    if (error) return tl::unexpected(error.message());
  }
  return platform::text::lossy_utf8(file.native());
}

app::Commands info_commands() {
  return {
      {"computer_use_info", app::SyncBody{computer_use_info}},
      {"computer_use_skill", app::SyncBody{computer_use_skill}},
      {"computer_mac_request", app::SyncBody{computer_mac_request}},
      {"computer_mac_permissions", app::SyncBody{computer_mac_permissions}},
  };
}

}  // namespace computer_use
