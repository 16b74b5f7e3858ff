#include "app/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/webview/detail/app_core.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "settings-test-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

platform::webview::AppHandle app_with_config(const fs::path& dir) {
  auto app = platform::webview::AppHandle::detached({});
  app.core()->config_dir = dir.string();
  return app;
}

std::string read(const fs::path& file) {
  std::ifstream in{file, std::ios::binary};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SettingsTest, WrittenFormIsExact) {
  struct Case {
    std::optional<std::string> path;
    std::string bytes;
  } cases[] = {
      {std::nullopt, "{\n  \"brivanePath\": null\n}"},
      {"/usr/local/bin/brivane", "{\n  \"brivanePath\": \"/usr/local/bin/brivane\"\n}"},
      {"", "{\n  \"brivanePath\": \"\"\n}"},
      {"  spaced \"q\" \\ é\t", "{\n  \"brivanePath\": \"  spaced \\\"q\\\" \\\\ é\\t\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(written_form(Settings{c.path}), c.bytes);
  }
}

TEST(SettingsTest, ReadFormTable) {
  struct Case {
    std::string text;
    bool readable;
    std::optional<std::string> path;
  } cases[] = {
      {"{\"brivanePath\":\"/x/brivane\"}", true, "/x/brivane"},
      {"{\n  \"brivanePath\": null\n}", true, std::nullopt},
      {"{}", true, std::nullopt},
      {"{\"brivanePath\":null,\"other\":1}", true, std::nullopt},
      {"{\"other\":1,\"other\":2,\"brivanePath\":\"a\"}", true, "a"},
      {"{\"brivanePath\":\"a\"}  \n\t", true, "a"},
      {"{\"nested\":{\"brivanePath\":1,\"brivanePath\":2},\"brivanePath\":\"a\"}", true, "a"},
      {"{\"brivanePath\":\"a\"} x", false, std::nullopt},
      {"{\"brivanePath\":\"a\"}{}", false, std::nullopt},
      {"{\"brivanePath\":\"a\",\"brivanePath\":\"b\"}", false, std::nullopt},
      {"{\"brivanePath\":null,\"brivanePath\":null}", false, std::nullopt},
      {"{\"brivanePath\":5}", false, std::nullopt},
      {"{\"brivanePath\":[\"a\"]}", false, std::nullopt},
      {"[\"brivanePath\"]", false, std::nullopt},
      {"\"brivanePath\"", false, std::nullopt},
      {"", false, std::nullopt},
      {"{", false, std::nullopt},
      {"{\"other\":" + std::string(129, '[') + std::string(129, ']') + ",\"brivanePath\":\"a\"}", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_settings(c.text);
    ASSERT_EQ(parsed.has_value(), c.readable);
    if (parsed) {
      EXPECT_EQ(parsed->brivane_path, c.path);
    }
  }
}

TEST(SettingsTest, PathCreatesTheConfigurationDirectory) {
  TempDir temp;
  auto dir = temp.path / "a" / "b" / "com.example.app";
  auto path = settings_path(app_with_config(dir));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (dir / "settings.json").string());
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST(SettingsTest, PathFailsWithTheSystemText) {
  TempDir temp;
  std::ofstream{temp.path / "plain"} << "x";
  auto path = settings_path(app_with_config(temp.path / "plain" / "sub"));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "Not a directory");
}

TEST(SettingsTest, WriteReplacesTheFileAndReadsBack) {
  TempDir temp;
  auto app = app_with_config(temp.path / "cfg");
  EXPECT_EQ(configured_brivane_path(app), std::nullopt);  // no file yet
  ASSERT_TRUE(write_settings(app, Settings{"/a/very/long/path/to/the/harness/brivane"}));
  ASSERT_TRUE(write_settings(app, Settings{"/b"}));
  EXPECT_EQ(read(temp.path / "cfg" / "settings.json"), "{\n  \"brivanePath\": \"/b\"\n}");
  EXPECT_EQ(configured_brivane_path(app), "/b");
  ASSERT_TRUE(write_settings(app, Settings{""}));
  EXPECT_EQ(configured_brivane_path(app), "");
}

TEST(SettingsTest, UnreadableFilesMeanNoConfiguredPath) {
  TempDir temp;
  auto app = app_with_config(temp.path);
  for (std::string text : {"{\"brivanePath\":\"a\",\"brivanePath\":\"a\"}", "nonsense", "{\"brivanePath\":true}"}) {
    SCOPED_TRACE(text);
    std::ofstream{temp.path / "settings.json", std::ios::binary | std::ios::trunc} << text;
    EXPECT_EQ(configured_brivane_path(app), std::nullopt);
  }
}

TEST(SettingsTest, WriteFailureLeavesNothingBehind) {
  TempDir temp;
  fs::create_directories(temp.path / "settings.json");  // a folder where the file should be
  auto written = write_settings(app_with_config(temp.path), Settings{"/x"});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(temp.path / "settings.json"));
}

}  // namespace
}  // namespace app
