#include "app/shell_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace app {
namespace {

namespace fs = std::filesystem;

// Sets or unsets HOME for one test and puts it back afterwards.
class HomeVariable {
 public:
  explicit HomeVariable(std::optional<std::string> value) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (value) ::setenv("HOME", value->c_str(), 1);
    else ::unsetenv("HOME");
  }
  ~HomeVariable() {
    if (old_) ::setenv("HOME", old_->c_str(), 1);
    else ::unsetenv("HOME");
  }

 private:
  std::optional<std::string> old_;
};

CommandResult no_project_dir() {
  auto commands = shell_commands();
  const auto& body = std::get<SyncBody>(commands.at(0).body);
  return body(Args{"no_project_dir", Json::object()},
              Context{platform::webview::AppHandle::detached([](auto, auto, const auto&) {}), "main"});
}

class NoProjectDir : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("no-project-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(NoProjectDir, WithoutHomeFails) {
  HomeVariable home{std::nullopt};
  auto result = no_project_dir();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no home folder");
}

TEST_F(NoProjectDir, CreatesTheChatsFolderUnderHome) {
  HomeVariable home{root_.string()};
  auto result = no_project_dir();
  ASSERT_TRUE(result) << result.error();
  const auto expected = root_ / "Brivane" / "Chats";
  EXPECT_EQ(result->str(), Json(expected.string()).dump());
  EXPECT_TRUE(fs::is_directory(expected));
}

TEST_F(NoProjectDir, EmptyHomeGivesTheRelativeFolder) {
  HomeVariable home{std::string{}};
  const auto previous = fs::current_path();
  fs::current_path(root_);
  auto result = no_project_dir();
  fs::current_path(previous);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->str(), R"("Brivane/Chats")");
  EXPECT_TRUE(fs::is_directory(root_ / "Brivane" / "Chats"));
}

TEST_F(NoProjectDir, AFileInTheWayGivesTheExplorersText) {
  std::ofstream{root_ / "Brivane"} << "a file";
  HomeVariable home{root_.string()};
  auto result = no_project_dir();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("could not create " + (root_ / "Brivane" / "Chats").string() + ": "))
      << result.error();
}

}  // namespace
}  // namespace app
