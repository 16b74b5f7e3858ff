#include "computer/wayland/portal_setup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "computer/testing/scoped_env.hpp"
#include "computer/wayland/portal_commands.hpp"
#include "computer/wayland/testing/fake_desktop.hpp"
#include "computer/wayland/token.hpp"

namespace {

using namespace std::chrono_literals;
using computer_testing::ScopedEnv;
using computer_wayland::SystemTools;
using computer_wayland::testing::FakeBus;
using computer_wayland::testing::FakePortal;
using computer_wayland::testing::TempDir;
using platform::json::Json;
namespace fs = std::filesystem;

const std::string cant_drive = "This desktop's portal can't control the mouse and keyboard.";
const std::string no_portal_here =
    "This desktop doesn't offer apps a way to share the screen and control input, so computer use can't run here.";
const std::string no_gstreamer = "Install GStreamer's tools and its PipeWire plugin to take screenshots.";
const std::string apt_shots = "gstreamer1.0-tools gstreamer1.0-pipewire gstreamer1.0-plugins-good";
const std::string gnome = "xdg-desktop-portal xdg-desktop-portal-gnome";

enum class Probe { ready, lacking, failing };
enum class Tools { complete, no_launch, no_pipewire, hanging };

void script(const fs::path& path, const std::string& body, unsigned mode = 0755) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms(mode));
}

std::vector<std::string> lines(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A system made of files: tools on PATH, package managers in a folder of
// their own, pkexec at a path of the test's choosing; each fake logs its
// arguments.
class System : public ::testing::Test {
 protected:
  FakeBus bus;
  TempDir dir;
  ScopedEnv bus_env{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
  ScopedEnv state_env{"XDG_STATE_HOME", (dir.path() / "state").string()};
  ScopedEnv path_env{"PATH", (dir.path() / "bin").string()};
  fs::path bin = dir.path() / "bin";
  fs::path sbin = dir.path() / "sbin";
  fs::path log = dir.path() / "calls.log";
  SystemTools tools{{sbin.string()}, (dir.path() / "pkexec").string(), 300ms};
  std::optional<FakePortal> portal;

  void SetUp() override { fs::create_directories(bin); }

  void set_up(Probe probe, Tools kind, std::vector<std::string> managers, bool pkexec) {
    if (probe != Probe::failing) portal.emplace(bus, Json{{"device_types", probe == Probe::ready ? 3 : 1}});
    if (kind != Tools::no_launch) script(bin / "gst-launch-1.0", "exit 0");
    std::string inspect = "echo \"gst-inspect-1.0 $*\" >> " + log.string() + "\n";
    if (kind == Tools::hanging) inspect += "exec /bin/sleep 30\n";
    if (kind == Tools::no_pipewire) inspect += "[ \"$1\" = pipewiresrc ] && exit 1\n";
    script(bin / "gst-inspect-1.0", inspect + "exit 0");
    for (const auto& manager : managers) script(sbin / manager, "exit 0");
    if (pkexec) script(tools.pkexec, "exit 0");
  }
};

std::string outcome(const tl::expected<std::vector<std::string>, std::string>& missing) {
  if (!missing) return "finding: " + missing.error();
  std::string joined;
  for (const auto& name : *missing) joined += (joined.empty() ? "" : " ") + name;
  return "[" + joined + "]";
}

TEST_F(System, MissingPackagesFollowTheOutcomeTable) {
  struct Case {
    std::string name;
    Probe probe;
    std::string desktop;
    Tools kind;
    std::vector<std::string> managers;
    bool pkexec;
    std::string result;
    std::vector<std::string> inspected = {"gst-inspect-1.0 pipewiresrc", "gst-inspect-1.0 pngenc"};
  } cases[] = {
      {"ready and complete", Probe::ready, "", Tools::complete, {}, false, "[]"},
      {"ready, tools missing, installable", Probe::ready, "", Tools::no_launch, {"apt-get"}, true,
       "[" + apt_shots + "]", {}},
      {"ready, tools missing, no pkexec", Probe::ready, "", Tools::no_launch, {"apt-get"}, false,
       "finding: Install these packages to use computer use: " + apt_shots + ".", {}},
      {"ready, tools missing, no manager", Probe::ready, "", Tools::no_launch, {}, true, "finding: " + no_gstreamer,
       {}},
      {"portal lacks keyboard or pointer", Probe::lacking, "GNOME", Tools::complete, {"apt-get"}, true,
       "finding: " + cant_drive, {}},
      {"no portal on GNOME, complete, installable", Probe::failing, "GNOME", Tools::complete, {"apt-get"}, true,
       "[" + gnome + "]"},
      {"no portal on KDE, complete, no pkexec", Probe::failing, "KDE", Tools::complete, {"apt-get"}, false,
       "finding: Install these packages to use computer use: xdg-desktop-portal xdg-desktop-portal-kde."},
      {"no portal on ubuntu:GNOME, nothing there", Probe::failing, "ubuntu:GNOME", Tools::no_launch, {"apt-get"}, true,
       "[" + gnome + " " + apt_shots + "]", {}},
      {"no portal, nothing there, dnf without pkexec", Probe::failing, "GNOME", Tools::no_launch, {"dnf"}, false,
       "finding: Install these packages to use computer use: " + gnome +
           " gstreamer1 pipewire-gstreamer gstreamer1-plugins-good.",
       {}},
      {"no portal, nothing there, no manager", Probe::failing, "GNOME", Tools::no_launch, {}, true,
       "finding: " + no_gstreamer, {}},
      {"no portal on Cinnamon", Probe::failing, "X-Cinnamon", Tools::no_launch, {}, false,
       "finding: " + no_portal_here, {}},
      {"kde and gnome both", Probe::failing, "KDE:gnome", Tools::complete, {"apt-get"}, true, "[" + gnome + "]"},
      {"unity", Probe::failing, "Unity", Tools::complete, {"apt-get"}, true, "[" + gnome + "]"},
      {"apt-get before dnf", Probe::ready, "", Tools::no_launch, {"dnf", "apt-get"}, true, "[" + apt_shots + "]", {}},
      {"pacman", Probe::ready, "", Tools::no_launch, {"pacman"}, true,
       "[gstreamer gst-plugin-pipewire gst-plugins-good]", {}},
      {"zypper", Probe::ready, "", Tools::no_launch, {"zypper"}, true,
       "[gstreamer-utils gstreamer-plugin-pipewire gstreamer-plugins-good]", {}},
      {"no PipeWire source: pngenc not asked", Probe::ready, "", Tools::no_pipewire, {"apt-get"}, true,
       "[" + apt_shots + "]", {"gst-inspect-1.0 pipewiresrc"}},
      {"a hanging inspection counts as failed", Probe::ready, "", Tools::hanging, {"apt-get"}, true,
       "[" + apt_shots + "]", {"gst-inspect-1.0 pipewiresrc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    portal.reset();
    fs::remove_all(bin);
    fs::remove_all(sbin);
    fs::remove(tools.pkexec);
    fs::remove(log);
    fs::create_directories(bin);
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", c.desktop);
    set_up(c.probe, c.kind, c.managers, c.pkexec);
    EXPECT_EQ(outcome(computer_wayland::missing_packages(tools)), c.result);
    EXPECT_EQ(lines(log), c.inspected);
  }
}

TEST_F(System, StatusAnswersInKeyOrder) {
  struct Case {
    std::string name;
    Probe probe;
    Tools kind;
    bool pkexec;
    bool allowed;
    std::string json;
  } cases[] = {
      {"all there", Probe::ready, Tools::complete, false, true,
       R"({"available":true,"allowed":true,"install":null,"reason":null})"},
      {"installable", Probe::ready, Tools::no_launch, true, true,
       R"({"available":false,"allowed":true,"install":")" + apt_shots +
           R"(","reason":"Some system pieces that let Brivane see the screen and use the mouse and keyboard are missing."})"},
      {"not installable", Probe::ready, Tools::no_launch, false, false,
       R"({"available":false,"allowed":false,"install":null,"reason":"Install these packages to use computer use: )" +
           apt_shots + R"(."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    portal.reset();
    fs::remove_all(bin);
    fs::create_directories(bin);
    fs::remove(tools.pkexec);
    computer_wayland::forget_permission();
    if (c.allowed) computer_wayland::save_token("t");
    set_up(c.probe, c.kind, {"apt-get"}, c.pkexec);
    auto commands = computer_wayland::portal_commands(tools);
    auto row = std::find_if(commands.begin(), commands.end(), [](auto& r) { return r.name == "computer_portal_status"; });
    app::Context context{platform::webview::AppHandle::detached([](auto, auto, auto&) {}), "main"};
    auto body = std::get<app::AsyncBody>(row->body);
    asio::io_context io;
    std::optional<app::CommandResult> answer;
    asio::co_spawn(io, body(app::Args{"computer_portal_status", Json{{"ignored", 1}}}, context),
                   [&](std::exception_ptr, app::CommandResult result) { answer = std::move(result); });
    io.run();
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->str(), c.json);
  }
}

class Install : public System {
 protected:
  fs::path pkexec_log = dir.path() / "pkexec.log";

  void pkexec_ending(const std::string& ending) {
    script(tools.pkexec, "echo \"$*\" >> " + pkexec_log.string() + "\n" + ending);
  }
  std::string install() {
    auto done = computer_wayland::install_portal(tools);
    return done ? "ok" : done.error();
  }
};

TEST_F(Install, RunsPkexecWithTheManagersPathAndReadsItsEnd) {
  const std::string failed =
      "The install failed. Try running `sudo apt-get install -y " + gnome + " " + apt_shots + "` in a terminal.";
  struct Case {
    std::string ending;
    std::string result;
    bool restarted;
  } cases[] = {
      {"exit 0", "ok", true},
      {"exit 126", "The install was cancelled.", false},
      {"exit 127", failed, false},
      {"exit 1", failed, false},
      {"kill -TERM $$", failed, false},
  };
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME");
  set_up(Probe::failing, Tools::no_launch, {"apt-get"}, true);
  script(bin / "systemctl", "echo \"systemctl $*\" >> " + log.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    fs::remove(pkexec_log);
    fs::remove(log);
    pkexec_ending(c.ending);
    EXPECT_EQ(install(), c.result);
    EXPECT_EQ(lines(pkexec_log),
              std::vector<std::string>{(sbin / "apt-get").string() + " install -y " + gnome + " " + apt_shots});
    EXPECT_EQ(lines(log), c.restarted ? std::vector<std::string>{"systemctl --user restart xdg-desktop-portal.service"}
                                      : std::vector<std::string>{});
  }
}

TEST_F(Install, NothingMissingRunsNothing) {
  set_up(Probe::ready, Tools::complete, {"apt-get"}, true);
  pkexec_ending("exit 0");
  script(bin / "systemctl", "echo \"systemctl $*\" >> " + log.string());
  EXPECT_EQ(install(), "ok");
  EXPECT_FALSE(fs::exists(pkexec_log));
}

TEST_F(Install, FindingsAndStartFailures) {
  set_up(Probe::ready, Tools::no_launch, {"apt-get"}, false);
  EXPECT_EQ(install(), "Install these packages to use computer use: " + apt_shots + ".");
  script(tools.pkexec, "exit 0", 0644);
  EXPECT_EQ(install(), "Couldn't start pkexec: Permission denied");
}

TEST_F(Install, TwoAtOnceInstallOnce) {
  set_up(Probe::ready, Tools::no_launch, {"apt-get"}, true);
  // The install puts the tools in place, so the second one finds nothing to do.
  pkexec_ending("/bin/sleep 0.3\nprintf '#!/bin/sh\\nexit 0\\n' > " + (bin / "gst-launch-1.0").string() +
                "\n/bin/chmod 755 " + (bin / "gst-launch-1.0").string() + "\nexit 0");
  std::string first, second;
  std::thread other([&] { second = install(); });
  first = install();
  other.join();
  EXPECT_EQ(first, "ok");
  EXPECT_EQ(second, "ok");
  EXPECT_EQ(lines(pkexec_log).size(), 1u);
}

TEST_F(System, WhichWantsARegularFileOnPath) {
  script(bin / "tool", "exit 0", 0644);
  fs::create_directories(bin / "folder");
  fs::create_symlink(bin / "tool", bin / "link");
  EXPECT_EQ(computer_wayland::which("tool"), (bin / "tool").string());
  EXPECT_EQ(computer_wayland::which("link"), (bin / "link").string());
  EXPECT_EQ(computer_wayland::which("folder"), std::nullopt);
  EXPECT_EQ(computer_wayland::which("none"), std::nullopt);
  ScopedEnv no_path("PATH", std::nullopt);
  EXPECT_EQ(computer_wayland::which("tool"), std::nullopt);
}

}  // namespace
