#include "computer/wayland/token.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "computer/testing/scoped_env.hpp"
#include "computer/wayland/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using computer_testing::ScopedEnv;
using computer_wayland::testing::TempDir;

const std::string file_tail = "brivane-desktop/computer-use-portal-token";

std::string password_home() { return ::getpwuid(::getuid())->pw_dir; }

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

unsigned mode(const fs::path& file) {
  struct stat info {};
  ::lstat(file.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(TokenPath, FollowsTheVariables) {
  struct Case {
    std::string name;
    std::optional<std::string> state, home;
    std::optional<std::string> folder;  // before "/brivane-desktop/..."
  } cases[] = {
      {"state home wins", "/s", "/h", "/s"},
      {"empty state home", "", "/h", "/h/.local/state"},
      {"relative state home", "rel", "/h", "/h/.local/state"},
      {"no state home", std::nullopt, "/h", "/h/.local/state"},
      {"relative home", std::nullopt, "h", password_home() + "/.local/state"},
      {"empty home", std::nullopt, "", password_home() + "/.local/state"},
      {"no home", std::nullopt, std::nullopt, password_home() + "/.local/state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv state("XDG_STATE_HOME", c.state);
    ScopedEnv home("HOME", c.home);
    auto path = computer_wayland::token_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->string(), *c.folder + "/" + file_tail);
  }
}

class TokenFile : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv state{"XDG_STATE_HOME", dir.path().string()};
  fs::path file = dir.path() / file_tail;
};

TEST_F(TokenFile, ReadsTheTokenTrimmed) {
  struct Case {
    std::string name;
    std::optional<std::string> bytes;
    std::optional<std::string> token;
  } cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"plain", "abc", "abc"},
      {"line end", "abc\n", "abc"},
      {"blanks around", " \t abc \r\n", "abc"},
      {"unicode blanks", "\u00a0abc\u2003", "abc"},
      {"blank file", " \n\n \t", std::nullopt},
      {"empty file", "", std::nullopt},
      {"not UTF-8", "ab\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (c.bytes) write(file, *c.bytes);
    EXPECT_EQ(computer_wayland::read_token(), c.token);
  }
}

TEST_F(TokenFile, SavingCreatesThePrivateFileWithItsFolders) {
  computer_wayland::save_token("first-token");
  EXPECT_EQ(contents(file), "first-token");
  EXPECT_EQ(mode(file), 0600u);
  computer_wayland::save_token("short");
  EXPECT_EQ(contents(file), "short");
  EXPECT_EQ(computer_wayland::read_token(), "short");
  // Nothing but the token is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(TokenFile, SavingOverAReadableFileMakesItPrivate) {
  write(file, "an old and longer token");
  fs::permissions(file, fs::perms(0644));
  computer_wayland::save_token("new");
  EXPECT_EQ(contents(file), "new");
  EXPECT_EQ(mode(file), 0600u);
}

TEST_F(TokenFile, SavingReplacesALinkInsteadOfFollowingIt) {
  fs::path elsewhere = dir.path() / "elsewhere";
  write(elsewhere, "untouched");
  fs::create_directories(file.parent_path());
  fs::create_symlink(elsewhere, file);
  computer_wayland::save_token("tok");
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(contents(file), "tok");
  EXPECT_EQ(contents(elsewhere), "untouched");
}

TEST_F(TokenFile, AFailedSaveLeavesNothingBehind) {
  // The token's name is taken by a folder: the rename fails.
  fs::create_directories(file / "inside");
  computer_wayland::save_token("tok");
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(TokenFile, ForgettingRemovesTheFileAndNeverFails) {
  computer_wayland::forget_permission();
  computer_wayland::save_token("tok");
  computer_wayland::forget_permission();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(computer_wayland::read_token(), std::nullopt);
}

}  // namespace
