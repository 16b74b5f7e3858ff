#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "app/updater/commands.hpp"
#include "app/updater/download.hpp"
#include "app/updater/fetch.hpp"
#include "app/updater/install.hpp"
#include "app/updater/manifest.hpp"
#include "app/updater/relaunch.hpp"
#include "platform/runtime/runtime.hpp"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::json::Json;

std::string read_file(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream{path, std::ios::binary | std::ios::trunc} << bytes; }

// Whether `done` came to hold before the deadline; it is looked at again
// every few milliseconds, for states no event reports (a server's log, a file).
bool eventually(const std::function<bool()>& done, std::chrono::seconds deadline = 30s) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The file's SHA-256 as the system's own tool computes it.
std::string sha256sum(const fs::path& file) {
  FILE* pipe = ::popen(("sha256sum '" + file.string() + "'").c_str(), "r");
  if (!pipe) return {};
  char digest[65] = {};
  const bool read = std::fread(digest, 1, 64, pipe) == 64;
  ::pclose(pipe);
  return read ? digest : "";
}

std::string upper_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// An AppImage's first bytes: ELF identification with "AI" and type 2.
std::string appimage_bytes(std::string rest = "payload") { return std::string{"\x7f" "ELF\x02\x01\x01\x00" "AI\x02", 11} + rest; }

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(Manifest, ReadsStrictly) {
  struct Case {
    std::string text;
    std::string outcome;  // "ok <version> <downloads> <notes>" or the error
  } cases[] = {
      {R"({"version":"1.2.0"})", "ok 1.2.0 0 null"},
      {R"({"version":"1.2.0","release_notes":null,"downloads":[],"extra":5})", "ok 1.2.0 0 null"},
      {R"({"version":"1.2.0","release_notes":"hi","downloads":[{"build":"linux-x64","url":"https://x/a","size":5,"sha256":null,"other":1}]})", "ok 1.2.0 1 hi"},
      {R"({"release_notes":"hi"})", "missing field `version`"},
      {R"({"version":5})", "invalid type: integer `5`, expected a string"},
      {R"({"version":"1","release_notes":3})", "invalid type: integer `3`, expected a string"},
      {R"({"version":"1","downloads":{}})", "invalid type: map, expected a sequence"},
      {R"({"version":"1","downloads":[{"build":"linux-x64"}]})", "missing field `url`"},
      {R"({"version":"1","downloads":[{"build":"linux-x64","url":"u","size":-1}]})", "invalid type: integer `-1`, expected u64"},
      {R"({"version":"1","downloads":[{"build":"linux-x64","url":"u","size":1.5}]})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"version":"1","downloads":[{"build":"linux-x64","url":"u","sha256":7}]})", "invalid type: integer `7`, expected a string"},
      {R"([1])", "invalid type: sequence, expected struct Latest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto latest = read_latest(c.text);
    std::string outcome = latest ? "ok " + latest->version + " " + std::to_string(latest->downloads.size()) + " " +
                                       latest->release_notes.value_or("null")
                                 : latest.error();
    EXPECT_EQ(outcome, c.outcome);
  }
  EXPECT_FALSE(read_latest("<html>"));
  auto with_sum = read_latest(R"({"version":"1","downloads":[{"build":"linux-x64","url":"u","sha256":"AB"}]})");
  ASSERT_TRUE(with_sum);
  EXPECT_EQ(with_sum->downloads[0].sha256, "AB");
}

TEST(Manifest, NormalisesVersionsAndNames) {
  struct Case {
    std::string version, normalised;
  } cases[] = {
      {"v1.10.6", "1.10.6"}, {" V2.0.0 ", "2.0.0"}, {"", ""}, {"v", ""}, {"vv1.0", "v1.0"},
      {"\u00a01.2\u3000", "1.2"}, {"\u3000v3\u00a0", "3"}, {"1.0/beta", "1.0/beta"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_version(c.version), c.normalised) << c.version;
  EXPECT_EQ(folder_prefix("1.0/beta\\x"), "brivane-update-1.0_beta_x");
  for (auto [path, name] : std::vector<std::pair<std::string, std::string>>{
           {"/releases/Brivane%20Desktop.AppImage", "Brivane%20Desktop.AppImage"}, {"/releases/", "brivane-update"},
           {"/", "brivane-update"}, {"", "brivane-update"}, {"/a/..", "brivane-update"}, {"/a/.", "brivane-update"},
           {"/a/b\\c", "brivane-update"}}) {
    EXPECT_EQ(download_file_name(path), name) << path;
  }
}

TEST(Manifest, UpdateInfoEdgeCases) {
  const std::string appimage_text = "Only the AppImage can update itself. Download the new version instead.";
  struct Case {
    std::string manifest;
    std::optional<std::string> blocker;
    std::string info;
  } cases[] = {
      {R"({"version":"v1.10.6","downloads":[{"build":"linux-x64","url":"https://d/a","size":3}]})", std::nullopt,
       R"({"current":"1.10.6","latest":"1.10.6","available":false,"notes":null,"url":"https://d/a","size":3,"canInstall":true,"reason":null})"},
      {R"({"version":" V2.0.0 ","release_notes":"  \n ","downloads":[{"build":"linux-x64","url":"https://d/a"}]})", std::nullopt,
       R"({"current":"1.10.6","latest":"2.0.0","available":true,"notes":null,"url":"https://d/a","size":null,"canInstall":true,"reason":null})"},
      {R"({"version":"v"})", std::nullopt,
       R"({"current":"1.10.6","latest":"","available":false,"notes":null,"url":null,"size":null,"canInstall":false,"reason":"This release has no installer for this computer."})"},
      {R"({"version":"1.9.0","release_notes":" Fixes. "})", appimage_text,
       R"({"current":"1.10.6","latest":"1.9.0","available":true,"notes":"Fixes.","url":null,"size":null,"canInstall":false,"reason":")" + appimage_text + R"("})"},
      {R"({"version":"2","downloads":[{"build":"linux-arm64","url":"https://d/arm"},{"build":"linux-x64","url":"https://d/1","size":1},{"build":"linux-x64","url":"https://d/2","size":2}]})",
       std::nullopt,
       R"({"current":"1.10.6","latest":"2","available":true,"notes":null,"url":"https://d/1","size":1,"canInstall":true,"reason":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    auto latest = read_latest(c.manifest);
    ASSERT_TRUE(latest) << latest.error();
    EXPECT_EQ(platform::json::dump(update_info("1.10.6", *latest, c.blocker)), c.info);
  }
}

TEST(Progress, OneEventPerHalfMebibyteAndTheLast) {
  ProgressCounter counter{1048576};
  std::vector<std::uint64_t> events;
  for (int i = 0; i < 64; ++i) {
    if (counter.add(16384)) events.push_back(counter.progress().downloaded);
  }
  events.push_back(counter.progress().downloaded);  // the final event
  EXPECT_EQ(events, (std::vector<std::uint64_t>{524288, 1048576, 1048576}));
  EXPECT_EQ(counter.progress().total, 1048576u);
  EXPECT_EQ(ProgressCounter{}.progress().total, std::nullopt);
}

TEST(Install, ChecksTheDownload) {
  TempDir dir;
  const auto file = dir.path() / "next.AppImage";
  const std::string bytes = appimage_bytes();
  write_file(file, bytes);
  const std::string digest = sha256sum(file);
  ASSERT_EQ(digest.size(), 64u);
  const std::string upper = upper_case(digest);
  struct Case {
    std::string name;
    std::string bytes;
    Download target;
    std::string outcome;
  } cases[] = {
      {"all fine", bytes, {"linux-x64", "u", bytes.size(), digest}, "ok"},
      {"checksum in capitals", bytes, {"linux-x64", "u", std::nullopt, upper}, "ok"},
      {"no checksum", bytes, {"linux-x64", "u", std::nullopt, std::nullopt}, "ok"},
      {"size one more", bytes, {"linux-x64", "u", bytes.size() + 1, digest}, "The download doesn't match the expected size. Try again."},
      {"checksum differs", bytes, {"linux-x64", "u", std::nullopt, std::string(64, '0')}, "The download doesn't match its checksum. Try again."},
      {"not ELF", "#!/bin/sh\necho hi\n", {"linux-x64", "u", std::nullopt, std::nullopt}, "The download isn't an AppImage."},
      {"ELF without the mark", std::string{"\x7f" "ELF\x02\x01\x01\x00\x00\x00\x00rest", 15}, {"linux-x64", "u", std::nullopt, std::nullopt}, "The download isn't an AppImage."},
      {"too short", "\x7f" "ELF", {"linux-x64", "u", std::nullopt, std::nullopt}, "The download isn't an AppImage."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file, c.bytes);
    auto checked = check_download(Downloaded{file, sha256sum(file)}, c.target);
    EXPECT_EQ(checked ? "ok" : checked.error(), c.outcome);
  }
}

// Runs `body` in a child process without root's rights when the tests run as
// root (as CI does), so permission failures happen as they would for a user.
std::string as_user(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? body() : "setuid failed";
    [[maybe_unused]] auto written = ::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(got));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

TEST(Install, ReplacesTheAppImage) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const auto installed = dir.path() / "Brivane.AppImage";
  const auto downloaded = dir.path() / "download";
  write_file(installed, "old");
  write_file(downloaded, appimage_bytes("new"));
  fs::permissions(downloaded, fs::perms::all);
  {
    ScopedEnv unset{"APPIMAGE", std::nullopt};
    EXPECT_EQ(install_appimage(downloaded).error(), "Brivane isn't running as an AppImage.");
    EXPECT_EQ(install_blocker(), "Only the AppImage can update itself. Download the new version instead.");
  }
  ScopedEnv appimage{"APPIMAGE", installed.string()};
  EXPECT_EQ(install_blocker(), std::nullopt);
  ASSERT_TRUE(install_appimage(downloaded));
  EXPECT_EQ(read_file(installed), appimage_bytes("new"));
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_FALSE(fs::exists(dir.path() / ".Brivane.AppImage.update"));

  // A link is replaced as a link: its target stays as it was.
  const auto target = dir.path() / "real.AppImage";
  const auto link = dir.path() / "link.AppImage";
  write_file(target, "old");
  fs::create_symlink(target, link);
  {
    ScopedEnv linked{"APPIMAGE", link.string()};
    ASSERT_TRUE(install_appimage(downloaded));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read_file(link), appimage_bytes("new"));
    EXPECT_EQ(read_file(target), "old");
  }

  // A folder the user cannot write to: nothing is changed.
  const auto locked = dir.path() / "locked";
  fs::create_directory(locked);
  write_file(locked / "Brivane.AppImage", "old");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  {
    ScopedEnv inside{"APPIMAGE", (locked / "Brivane.AppImage").string()};
    EXPECT_EQ(as_user([&] {
                auto result = install_appimage(downloaded);
                return result ? std::string{"ok"} : result.error();
              }),
              "Couldn't write next to " + (locked / "Brivane.AppImage").string() + ": Permission denied");
    EXPECT_EQ(read_file(locked / "Brivane.AppImage"), "old");
  }

  // A sticky folder where another user owns the AppImage: the staging file is
  // written, the rename is refused, and the staging file goes again.
  if (::geteuid() == 0) {
    const auto sticky = dir.path() / "sticky";
    fs::create_directory(sticky);
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    write_file(sticky / "Brivane.AppImage", "old");
    ScopedEnv inside{"APPIMAGE", (sticky / "Brivane.AppImage").string()};
    EXPECT_EQ(as_user([&] {
                auto result = install_appimage(downloaded);
                return result ? std::string{"ok"} : result.error();
              }),
              "Couldn't replace the AppImage: Operation not permitted");
    EXPECT_EQ(read_file(sticky / "Brivane.AppImage"), "old");
    EXPECT_FALSE(fs::exists(sticky / ".Brivane.AppImage.update"));
  }
}

TEST(Install, PrivateFolderIsOwnAndGoesAway) {
  TempDir tmp;
  ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
  fs::path made;
  {
    auto folder = PrivateFolder::create(folder_prefix("1.0/beta"));
    ASSERT_TRUE(folder) << folder.error();
    made = folder->path();
    EXPECT_EQ(made.parent_path(), tmp.path());
    EXPECT_TRUE(made.filename().string().starts_with("brivane-update-1.0_beta-")) << made;
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    write_file(made / "file", "x");
  }
  EXPECT_FALSE(fs::exists(made));
}

// The loopback release server, a Python script of the tests, on plain http or
// with a self-signed certificate.
class ReleaseServer {
 public:
  explicit ReleaseServer(const fs::path& dir, bool tls = false) : routes_(dir / "routes.json") {
    routes(Json::object());
    std::string command = "exec python3 " + std::string{RELEASE_SERVER} + " " + routes_.string();
    if (tls) {
      std::string make_cert = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                              (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " 2>/dev/null";
      EXPECT_EQ(std::system(make_cert.c_str()), 0);
      command += " --tls " + (dir / "cert.pem").string() + " " + (dir / "key.pem").string();
    }
    pipe_ = ::popen(command.c_str(), "r");
    char line[32] = {};
    if (!std::fgets(line, sizeof line, pipe_)) ADD_FAILURE() << "the release server did not start";
    port_ = std::atoi(line);
  }
  ~ReleaseServer() {
    std::string kill = "pkill -f '" + routes_.string() + "'";
    [[maybe_unused]] int ignored = std::system(kill.c_str());
    ::pclose(pipe_);
  }
  void routes(const Json& routes) { write_file(routes_, routes.dump()); }
  std::string base(bool tls = false) const { return std::string{tls ? "https" : "http"} + "://127.0.0.1:" + std::to_string(port_); }
  std::vector<Json> requests() const {
    std::vector<Json> out;
    std::istringstream lines{read_file(routes_.string() + ".log")};
    for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
    return out;
  }

 private:
  fs::path routes_;
  FILE* pipe_ = nullptr;
  int port_ = 0;
};

template <class T>
T run(platform::runtime::Runtime& runtime, asio::awaitable<T> task) {
  auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
  if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("the task did not finish in time");
  return future.get();
}

TEST(Fetch, ManifestOutcomes) {
  TempDir dir;
  ReleaseServer server{dir.path()};
  ScopedEnv seam{"BRIVANE_UPDATE_BASE_URL", " " + server.base() + "/ "};
  platform::runtime::Runtime runtime{1, 1};
  auto app = platform::webview::AppHandle::detached([](auto, auto, const auto&) {});
  const std::string path = "/api/desktop/v1/releases/latest";
  struct Case {
    Json route;
    std::string outcome;
  } cases[] = {
      {{{"body", R"({"version":"2.0"})"}}, "ok 2.0"},
      {{{"status", 404}}, "The update server answered 404 Not Found."},
      {{{"status", 503}}, "The update server answered 503 Service Unavailable."},
      {{{"status", 451}}, "The update server answered 451 Unavailable For Legal Reasons."},
      {{{"status", 599}}, "The update server answered 599."},
      {{{"status", 302}, {"location", "https://elsewhere.invalid/latest"}}, "The update server answered 302 Found."},
      {{{"body", "<html>"}}, "The update server sent something unexpected: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route.dump());
    server.routes({{path, c.route}});
    auto latest = run(runtime, fetch_latest(app, release_source()));
    std::string outcome = latest ? "ok " + latest->version : latest.error();
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome;
  }
  auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Brivane-Desktop/1.10.6");

  // The seam takes only plain http on the loopback host; anything else is the product's site.
  for (std::string value : {"https://127.0.0.1:1", "http://example.com", "http://localhost.example", ""}) {
    ScopedEnv other{"BRIVANE_UPDATE_BASE_URL", value};
    EXPECT_EQ(release_source().base, "https://brivane.dev") << value;
    EXPECT_FALSE(release_source().rule.loopback_http);
  }
}

TEST(Download, StreamsRedirectsAndRefusals) {
  TempDir dir;
  ReleaseServer server{dir.path()};
  platform::runtime::Runtime runtime{1, 1};
  const std::string body(1048576 + 123, 'x');
  write_file(dir.path() / "body", body);
  const std::string file = (dir.path() / "body").string();
  server.routes({
      {"/files/Brivane.AppImage", {{"file", file}}},
      {"/hop", {{"status", 302}, {"location", "/files/Brivane.AppImage"}}},
      {"/outside", {{"status", 302}, {"location", "http://example.com/Brivane.AppImage"}}},
      {"/secure", {{"status", 301}, {"location", "https://127.0.0.1:1/x"}}},
      {"/loop", {{"status", 302}, {"location", "/loop"}}},
      {"/gone", {{"status", 410}}},
      {"/short", {{"file", file}, {"declared", 2000000}}},
      {"/undeclared", {{"file", file}, {"declared", nullptr}}},
      {"/stall", {{"file", file}, {"stall", 65536}}},
      {"/empty", {{"body", ""}}},
      {"/empty-undeclared", {{"body", ""}, {"declared", nullptr}}},
  });
  struct Case {
    std::string path;
    bool loopback_http;
    std::string outcome;  // "file <name>" or the error's beginning
    bool empty = false;     // the body is empty rather than `body`
    bool declared = true;   // the server declares the body's length
  } cases[] = {
      {"/files/Brivane.AppImage", true, "file Brivane.AppImage"},
      {"/hop", true, "file hop"},
      {"/files/Brivane.AppImage", false, "The download link isn't https."},
      {"/outside", true, "The download failed: 302 Found."},
      {"/secure", true, "The download failed: "},
      {"/loop", true, "The download failed: Number of redirects hit maximum amount"},
      {"/gone", true, "The download failed: 410 Gone."},
      {"/short", true, "The download was cut short. Try again."},
      {"/undeclared", true, "file undeclared", false, false},
      {"/stall", true, "The download failed: Operation too slow"},
      {"/empty", true, "file empty", true},
      {"/empty-undeclared", true, "file empty-undeclared", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<Progress> events;
    DownloadOptions options;
    options.rule.loopback_http = c.loopback_http;
    options.user_agent = "Brivane-Desktop/test";
    options.stall_limit = 1s;
    options.progress = [&](const Progress& p) { events.push_back(p); };
    auto folder = dir.path() / ("out" + std::to_string(&c - cases));
    auto written = run(runtime, download(server.base() + c.path, folder, options));
    std::string outcome = written ? "file " + written->file.filename().string() : written.error();
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome;
    if (written) {
      const std::string expected = c.empty ? std::string{} : body;
      EXPECT_EQ(read_file(written->file), expected);
      EXPECT_EQ(written->sha256, sha256sum(written->file));
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back().downloaded, expected.size());
      EXPECT_EQ(events.back().total, c.declared ? std::optional<std::uint64_t>{expected.size()} : std::nullopt);
      if (!c.empty) {
        EXPECT_GE(events.size(), 2u);  // every 512 KiB, and the last
        EXPECT_GE(events.front().downloaded, progress_step);
      }
    }
  }
  auto bad = run(runtime, download("::not a link", dir.path() / "bad", {}));
  EXPECT_TRUE(bad.error().starts_with("Bad download link: ")) << bad.error();
}

TEST(Download, SelfSignedHttpsIsRefused) {
  TempDir dir;
  ReleaseServer server{dir.path(), true};
  server.routes({{"/a", {{"body", "x"}}}});
  platform::runtime::Runtime runtime{1, 1};
  auto written = run(runtime, download(server.base(true) + "/a", dir.path() / "out", {}));
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("The download failed: SSL certificate problem")) << written.error();
  EXPECT_TRUE(server.requests().empty());
}

// The whole installation through the command, against the loopback server.
TEST(Command, InstallsChecksAndCleansUp) {
  TempDir dir;
  ReleaseServer server{dir.path()};
  TempDir tmp;
  ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
  ScopedEnv seam{"BRIVANE_UPDATE_BASE_URL", server.base()};
  const auto installed = dir.path() / "Brivane.AppImage";
  write_file(installed, "old");
  ScopedEnv appimage{"APPIMAGE", installed.string()};
  const std::string next = appimage_bytes(std::string(700000, 'n'));
  write_file(dir.path() / "next", next);

  auto runtime = std::make_shared<platform::runtime::Runtime>(2, 2);
  std::mutex mutex;
  std::vector<std::string> progress;
  auto app = platform::webview::AppHandle::detached([&](std::string_view label, std::string_view event, const auto& payload) {
    std::lock_guard lock{mutex};
    progress.push_back(std::string{label} + " " + std::string{event} + " " + payload.str());
  });
  app.manage(runtime);
  app.manage(std::make_shared<UpdateState>());
  // However the test ends: an installation still running holds the state,
  // which holds the runtime.
  struct Teardown {
    platform::runtime::Runtime& runtime;
    platform::webview::AppHandle& app;
    ~Teardown() {
      runtime.shutdown();
      app.release_state();
    }
  } teardown{*runtime, app};
  app::AsyncBody install;
  for (auto& command : updater_commands()) {
    if (command.name == "updater_install") install = std::get<app::AsyncBody>(command.body);
  }
  auto call = [&] {
    return run(*runtime, install(app::Args{"updater_install", Json::object()}, app::Context{app, "main"}));
  };
  auto manifest = [&](const Json& download) {
    server.routes({{"/api/desktop/v1/releases/latest", {{"body", Json{{"version", "v2.0"}, {"downloads", {download}}}.dump()}}},
                   {"/next.AppImage", {{"file", (dir.path() / "next").string()}}},
                   {"/empty.AppImage", {{"body", ""}}}});
  };
  const std::string link = server.base() + "/next.AppImage";
  const std::string empty = server.base() + "/empty.AppImage";

  struct Case {
    std::string name;
    Json download;
    std::string outcome;
  } refusals[] = {
      {"size", {{"build", "linux-x64"}, {"url", link}, {"size", next.size() + 1}}, "The download doesn't match the expected size. Try again."},
      {"checksum", {{"build", "linux-x64"}, {"url", link}, {"sha256", std::string(64, 'a')}}, "The download doesn't match its checksum. Try again."},
      {"no build", {{"build", "mac"}, {"url", link}}, "This release has no installer for this computer."},
      {"empty, with a size", {{"build", "linux-x64"}, {"url", empty}, {"size", next.size()}}, "The download doesn't match the expected size. Try again."},
      {"empty, without a size", {{"build", "linux-x64"}, {"url", empty}}, "The download isn't an AppImage."},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    manifest(c.download);
    auto result = call();
    EXPECT_EQ(result ? result->str() : result.error(), c.outcome);
    EXPECT_EQ(read_file(installed), "old");
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }

  manifest({{"build", "linux-x64"}, {"url", link}, {"size", next.size()}, {"sha256", upper_case(sha256sum(dir.path() / "next"))}});
  progress.clear();
  auto result = call();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->str(), R"("installed")");
  EXPECT_EQ(read_file(installed), next);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_TRUE(progress[0].starts_with("main update-progress {\"downloaded\":5")) << progress[0];
  EXPECT_EQ(progress[1], "main update-progress {\"downloaded\":" + std::to_string(next.size()) + ",\"total\":" +
                             std::to_string(next.size()) + "}");

  // A second installation while one runs is refused at once.
  server.routes({{"/api/desktop/v1/releases/latest",
                  {{"body", Json{{"version", "3"}, {"downloads", {{{"build", "linux-x64"}, {"url", server.base() + "/slow"}}}}}.dump()}}},
                 {"/slow", {{"file", (dir.path() / "next").string()}, {"stall", 1}}}});
  auto first = asio::co_spawn(runtime->executor(), install(app::Args{"updater_install", Json::object()}, app::Context{app, "main"}),
                              asio::use_future);
  // The first one is in its download once the server has seen it ask for the file.
  auto downloading = [&] {
    auto seen = server.requests();
    return std::any_of(seen.begin(), seen.end(), [](const Json& request) { return request["path"] == "/slow"; });
  };
  ASSERT_TRUE(eventually(downloading)) << "the first installation never began its download";
  auto second = call();
  EXPECT_EQ(second ? second->str() : second.error(), "An update is already being installed.");
}

TEST(Relaunch, StartsWithoutTheAppImageVariables) {
  TempDir dir;
  const auto script = dir.path() / "next.AppImage";
  const auto dump = dir.path() / "env";
  write_file(script, "#!/bin/sh\nenv > " + dump.string() + ".tmp; echo \"$#\" >> " + dump.string() + ".tmp; mv " + dump.string() +
                         ".tmp " + dump.string() + "\n");
  fs::permissions(script, fs::perms::owner_all);
  std::vector<std::unique_ptr<ScopedEnv>> env;
  for (auto name : appimage_variables) env.push_back(std::make_unique<ScopedEnv>(std::string{name}, "set"));
  ScopedEnv kept{"BRIVANE_KEPT", "yes"};
  asio::io_context io;
  ASSERT_TRUE(start_new_version(io.get_executor(), script.string()));
  ASSERT_TRUE(eventually([&] { return fs::exists(dump); })) << "the new version never ran";
  std::string seen = read_file(dump);
  EXPECT_NE(seen.find("BRIVANE_KEPT=yes\n"), std::string::npos);
  for (auto name : appimage_variables) EXPECT_EQ(seen.find("\n" + std::string{name} + "="), std::string::npos) << name;
  EXPECT_TRUE(seen.ends_with("\n0\n"));  // no arguments
  EXPECT_EQ(start_new_version(io.get_executor(), (dir.path() / "missing").string()).error(),
            "Couldn't start the new version: No such file or directory");
}

}  // namespace
}  // namespace updater
