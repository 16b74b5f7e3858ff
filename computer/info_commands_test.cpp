#include "computer/info_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace computer_use {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SkillFile : public testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("skill-test-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }
  fs::path home_;
};

TEST_F(SkillFile, InstallTwiceKeepsOneFileWithTheSameText) {
  const auto expected = (home_ / "skills" / "computer-use" / "SKILL.md").string();
  ASSERT_EQ(install_skill(home_, true).value(), expected);
  const auto first = read(expected);
  ASSERT_EQ(install_skill(home_, true).value(), expected);
  EXPECT_EQ(read(expected), first);
  EXPECT_TRUE(first.starts_with("---\nname: computer-use\ndescription: "));
  EXPECT_TRUE(first.ends_with("end the task.\n"));
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "skills" / "computer-use"), fs::directory_iterator{}), 1);
  for (const char* heading : {"\n# Computer use\n", "\n## How to work\n", "\n## Rules\n"}) {
    EXPECT_NE(first.find(heading), std::string::npos) << heading;
  }
  for (char c : first) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "the skill text is ASCII";
}

TEST_F(SkillFile, UninstallRemovesTheFolderWithExtraFilesAndAcceptsAMissingOne) {
  const auto folder = home_ / "skills" / "computer-use";
  ASSERT_TRUE(install_skill(home_, true));
  std::ofstream{folder / "notes.txt"} << "mine";
  EXPECT_EQ(install_skill(home_, false).value(), (folder / "SKILL.md").string());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(home_ / "skills"));
  EXPECT_EQ(install_skill(home_, false).value(), (folder / "SKILL.md").string());
}

TEST_F(SkillFile, AFileWhereTheFolderShouldBeFails) {
  std::ofstream{home_ / "skills"} << "in the way";
  auto result = install_skill(home_, true);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
}

}  // namespace
}  // namespace computer_use
