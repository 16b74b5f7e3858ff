#include "app/brivane_binary.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "app/settings.hpp"
#include "platform/webview/detail/app_core.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

// Every variable the search reads, restored after each test.
class Environment {
 public:
  Environment() {
    for (const char* name : names) {
      if (const char* v = std::getenv(name)) saved_[name] = v;
      ::unsetenv(name);
    }
    cwd_ = fs::current_path();
  }
  ~Environment() {
    for (const char* name : names) {
      auto found = saved_.find(name);
      if (found == saved_.end()) ::unsetenv(name);
      else ::setenv(name, found->second.c_str(), 1);
    }
    fs::current_path(cwd_);
  }
  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  static constexpr const char* names[] = {"BRIVANE_BIN", "BRIVANE_INSTALL_DIR", "BRIVANE_HOME", "HOME", "PATH"};
  std::map<std::string, std::string> saved_;
  fs::path cwd_;
};

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lookup-test-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    root_ = fs::canonical(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A regular file (not executable: the search does not look at that), with
  // folders created 0755 so the ownership rule of checkout builds is met.
  std::string file(const fs::path& relative, std::optional<std::timespec> mtime = std::nullopt) {
    auto path = root_ / relative;
    make_dirs(path.parent_path());
    std::ofstream{path} << "#!/bin/sh\n";
    ::chmod(path.c_str(), 0644);
    if (mtime) touch(path, *mtime);
    return path.string();
  }
  void make_dirs(const fs::path& dir) {
    fs::create_directories(dir);
    for (fs::path p = dir; p != root_ && p.has_relative_path(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
    ::chmod(root_.c_str(), 0755);
  }
  static void touch(const fs::path& path, std::timespec mtime) {
    std::timespec times[2] = {mtime, mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  std::optional<std::string> find(std::optional<std::string> configured = std::nullopt,
                                  std::optional<std::string> resources = std::nullopt,
                                  std::optional<fs::path> exe = std::nullopt) {
    return locate::find_brivane_from(configured, resources, exe ? exe : std::optional<fs::path>{root_ / "app" / "bin" / "brivane-desktop"});
  }

  Environment env_;
  fs::path root_;
};

TEST_F(LookupTest, NothingFound) {
  env_.set("PATH", (root_ / "nowhere").string());
  EXPECT_EQ(find(), std::nullopt);
}

TEST_F(LookupTest, CandidatesInOrder) {
  auto configured = file("picked/brivane");
  auto bin = file("env/brivane");
  auto bundled = file("res/harness/bin/brivane");
  auto beside = file("app/bin/brivane");
  auto on_path = file("p2/brivane");
  auto installed = file("home/.local/bin/brivane");
  auto release = file("home/.brivane/packages/standalone/releases/1.0/bin/brivane");
  env_.set("PATH", (root_ / "p1").string() + ":" + (root_ / "p2").string());
  env_.set("HOME", (root_ / "home").string());
  env_.set("BRIVANE_BIN", bin);
  std::string resources = (root_ / "res" / "harness").string();

  EXPECT_EQ(find(configured, resources), configured);
  EXPECT_EQ(find(configured + ".missing", resources), bin);
  ::unsetenv("BRIVANE_BIN");
  EXPECT_EQ(find(std::nullopt, resources), bundled);
  EXPECT_EQ(find(), beside);
  fs::remove(beside);
  EXPECT_EQ(find(), on_path);
  fs::remove(on_path);
  EXPECT_EQ(find(), installed);
  fs::remove(installed);
  EXPECT_EQ(find(), release);
}

TEST_F(LookupTest, SkippedCandidates) {
  auto installed = file("home/.local/bin/brivane");
  make_dirs(root_ / "adir");
  fs::create_symlink(root_ / "gone", root_ / "dangling");
  env_.set("HOME", (root_ / "home").string());
  env_.set("PATH", (root_ / "adir").string());
  struct Case {
    std::string name;
    std::optional<std::string> configured;
    std::optional<std::string> bin;
  } cases[] = {
      {"empty BRIVANE_BIN", std::nullopt, ""},
      {"folder as the pick", (root_ / "adir").string(), std::nullopt},
      {"dangling link as BRIVANE_BIN", std::nullopt, (root_ / "dangling").string()},
      {"empty pick", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bin) env_.set("BRIVANE_BIN", *c.bin);
    else ::unsetenv("BRIVANE_BIN");
    EXPECT_EQ(find(c.configured), installed);
  }
}

TEST_F(LookupTest, LinkIsReturnedUnchanged) {
  auto target = file("real/brivane");
  fs::create_symlink(target, root_ / "link");
  env_.set("BRIVANE_BIN", (root_ / "link").string());
  EXPECT_EQ(find(), (root_ / "link").string());
}

TEST_F(LookupTest, EmptyPathEntryMeansTheWorkingFolder) {
  file("cwd/brivane");
  fs::current_path(root_ / "cwd");
  env_.set("PATH", (root_ / "none").string() + "::" + (root_ / "none2").string());
  EXPECT_EQ(find(), "brivane");
}

TEST_F(LookupTest, InstallFolder) {
  auto home_installed = file("home/.local/bin/brivane");
  auto custom = file("custom/brivane");
  env_.set("HOME", (root_ / "home").string());
  env_.set("BRIVANE_INSTALL_DIR", "");
  EXPECT_EQ(find(), home_installed);
  env_.set("BRIVANE_INSTALL_DIR", (root_ / "custom").string());
  EXPECT_EQ(find(), custom);
}

TEST_F(LookupTest, NoHomeSkipsInstallFolderAndReleasesUnlessBrivaneHome) {
  auto release = file("bh/packages/standalone/releases/0.1/bin/brivane");
  EXPECT_EQ(find(), std::nullopt);
  env_.set("BRIVANE_HOME", "");
  EXPECT_EQ(find(), std::nullopt);
  env_.set("BRIVANE_HOME", (root_ / "bh").string());
  EXPECT_EQ(find(), release);
}

TEST_F(LookupTest, EmptyBrivaneHomeMeansHomeDotBrivane) {
  auto release = file("home/.brivane/packages/standalone/releases/0.1/bin/brivane");
  env_.set("HOME", (root_ / "home").string());
  env_.set("BRIVANE_HOME", "");
  EXPECT_EQ(find(), release);
}

TEST_F(LookupTest, NewestReleaseByTimeNotName) {
  env_.set("BRIVANE_HOME", (root_ / "bh").string());
  auto releases = fs::path{"bh/packages/standalone/releases"};
  auto old_name = file(releases / "1.0/bin/brivane", std::timespec{2000, 0});
  file(releases / "2.0/bin/brivane", std::timespec{1000, 0});
  EXPECT_EQ(find(), old_name);
}

TEST_F(LookupTest, EqualReleaseTimesPickTheEntryListedLater) {
  env_.set("BRIVANE_HOME", (root_ / "bh").string());
  auto releases = root_ / "bh/packages/standalone/releases";
  for (auto name : {"a", "b", "c", "d"}) file(releases / name / "bin/brivane", std::timespec{1000, 5});
  fs::path last;
  for (const auto& entry : fs::directory_iterator{releases}) last = entry.path();
  EXPECT_EQ(find(), (last / "bin" / "brivane").string());
}

TEST_F(LookupTest, ReleaseWhoseExecutableIsAFolderStillCounts) {
  env_.set("BRIVANE_HOME", (root_ / "bh").string());
  auto dir = root_ / "bh/packages/standalone/releases/3.0/bin/brivane";
  make_dirs(dir);
  EXPECT_EQ(find(), dir.string());
}

TEST_F(LookupTest, CheckoutBuilds) {
  auto exe = root_ / "w" / "x" / "out" / "brivane-desktop";
  file(exe.lexically_relative(root_));
  auto base = fs::path{"w/x/brivane-cli/quarn-rs/target"};
  struct Case {
    std::string name;
    std::optional<std::timespec> release, debug;
    std::string expected;  // "release", "debug"
  } cases[] = {
      {"equal times", std::timespec{100, 7}, std::timespec{100, 7}, "debug"},
      {"release one nanosecond newer", std::timespec{100, 8}, std::timespec{100, 7}, "release"},
      {"debug newer", std::timespec{100, 7}, std::timespec{101, 0}, "debug"},
      {"only release", std::timespec{100, 0}, std::nullopt, "release"},
      {"only debug", std::nullopt, std::timespec{100, 0}, "debug"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "w/x/brivane-cli");
    if (c.release) file(base / "release/brivane", c.release);
    if (c.debug) file(base / "debug/brivane", c.debug);
    EXPECT_EQ(find(std::nullopt, std::nullopt, exe), (root_ / base / c.expected / "brivane").string());
  }
}

TEST_F(LookupTest, NearerCheckoutWins) {
  auto exe = root_ / "w" / "x" / "out" / "brivane-desktop";
  file(exe.lexically_relative(root_));
  file("w/brivane-cli/quarn-rs/target/release/brivane", std::timespec{9000, 0});
  auto nearer = file("w/x/brivane-cli/quarn-rs/target/debug/brivane", std::timespec{10, 0});
  EXPECT_EQ(find(std::nullopt, std::nullopt, exe), nearer);
}

TEST_F(LookupTest, CheckoutUnderAWritableFolderIsNeverRun) {
  auto exe = root_ / "w" / "x" / "out" / "brivane-desktop";
  file(exe.lexically_relative(root_));
  auto planted = file("w/x/brivane-cli/quarn-rs/target/debug/brivane");
  auto trusted = file("w/brivane-cli/quarn-rs/target/debug/brivane");
  struct Case {
    fs::path loosened;
    mode_t mode;
  } cases[] = {
      {"w/x", 0777},
      {"w/x/brivane-cli", 0775},
      {"w/x/brivane-cli/quarn-rs/target/debug", 0757},
      {"w/x/brivane-cli/quarn-rs/target/debug/brivane", 0666},
  };
  EXPECT_EQ(find(std::nullopt, std::nullopt, exe), planted);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loosened.string());
    ::chmod((root_ / c.loosened).c_str(), c.mode);
    EXPECT_EQ(find(std::nullopt, std::nullopt, exe), trusted);
    ::chmod((root_ / c.loosened).c_str(), c.loosened.filename() == "brivane" ? 0644 : 0755);
    EXPECT_EQ(find(std::nullopt, std::nullopt, exe), planted);
  }
  ::chown(planted.c_str(), 4242, 4242);
  EXPECT_EQ(find(std::nullopt, std::nullopt, exe), trusted);
}

TEST_F(LookupTest, ModificationTimesCompareSecondsThenNanoseconds) {
  struct Case {
    std::timespec a, b;
    bool later;
  } cases[] = {
      {{2, 0}, {1, 999999999}, true},
      {{1, 999999999}, {2, 0}, false},
      {{1, 2}, {1, 1}, true},
      {{1, 1}, {1, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a.tv_sec) + "." + std::to_string(c.a.tv_nsec));
    EXPECT_EQ(locate::later(c.a, c.b), c.later);
  }
}

TEST_F(LookupTest, BrivaneBinaryReadsTheSettingsEveryTime) {
  auto app = platform::webview::AppHandle::detached({});
  app.core()->config_dir = (root_ / "cfg").string();
  env_.set("PATH", (root_ / "nowhere").string());
  auto found = brivane_binary(app);
  // The running test program may have a checkout above it; only check what can differ.
  if (!found) {
    EXPECT_EQ(found.error(), "Brivane CLI not found.");
  }
  auto picked = file("picked/brivane");
  ASSERT_TRUE(write_settings(app, Settings{picked}));
  EXPECT_EQ(brivane_binary(app), picked);
  ASSERT_TRUE(write_settings(app, Settings{(root_ / "nothing").string()}));
  env_.set("BRIVANE_BIN", file("envbin/brivane"));
  EXPECT_EQ(brivane_binary(app), (root_ / "envbin/brivane").string());
}

}  // namespace
}  // namespace app
