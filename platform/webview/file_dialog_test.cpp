#include "platform/webview/file_dialog.hpp"

#include <gtest/gtest.h>

namespace platform::webview {
namespace {

using json::Json;

constexpr std::string_view open_command = "plugin:dialog|open";

TEST(FileDialogRequest, ReadsWhatThePageAsks) {
  const FileFilter images{"Images", {"png", "jpg", "jpeg", "webp", "gif"}};
  struct Case {
    std::string name;
    FileDialogKind kind;
    Json args;
    FileDialogRequest expected;
  } cases[] = {
      {"attach images", FileDialogKind::open,
       Json::parse(R"({"multiple": true, "title": "Attach images",
                       "filters": [{"name": "Images", "extensions": ["png", "jpg", "jpeg", "webp", "gif"]}]})"),
       {"Attach images", false, true, std::nullopt, {images}}},
      {"no arguments", FileDialogKind::open, Json::object(), {"Choose a file", false, false, std::nullopt, {}}},
      {"null arguments", FileDialogKind::open, Json(nullptr), {"Choose a file", false, false, std::nullopt, {}}},
      {"folder", FileDialogKind::open, Json{{"directory", true}, {"defaultPath", "/srv"}},
       {"Choose a folder", true, false, "/srv", {}}},
      {"a folder choice lists no filters", FileDialogKind::open,
       Json{{"directory", true}, {"filters", Json::array({Json{{"name", "Images"}, {"extensions", {"png"}}}})}},
       {"Choose a folder", true, false, std::nullopt, {}}},
      {"mistyped flags and title fall back", FileDialogKind::open,
       Json{{"directory", "yes"}, {"multiple", 1}, {"title", 7}, {"defaultPath", false}},
       {"Choose a file", false, false, std::nullopt, {}}},
      {"null filters", FileDialogKind::open, Json{{"filters", nullptr}}, {"Choose a file", false, false, std::nullopt, {}}},
      {"two filters, one with no extensions", FileDialogKind::open,
       Json{{"filters", Json::array({Json{{"name", "Text"}, {"extensions", {"txt", "md"}}},
                                     Json{{"name", "Nothing"}, {"extensions", Json::array()}}})}},
       {"Choose a file", false, false, std::nullopt, {{"Text", {"txt", "md"}}, {"Nothing", {}}}}},
      {"save", FileDialogKind::save,
       Json{{"title", "Export"}, {"defaultPath", "/tmp/out.md"},
            {"filters", Json::array({Json{{"name", "Markdown"}, {"extensions", {"md"}}}})}},
       {"Export", false, false, "/tmp/out.md", {{"Markdown", {"md"}}}}},
      {"save ignores the open flags", FileDialogKind::save, Json{{"directory", true}, {"multiple", true}},
       {"Save file", false, false, std::nullopt, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = file_dialog_request(c.kind, open_command, c.args);
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(*request, c.expected);
  }
}

TEST(FileDialogRequest, RefusesFiltersItCannotRead) {
  const std::string shape =
      "invalid args `filters` for command `plugin:dialog|open`: each filter needs a text `name` and a list of text "
      "`extensions`";
  struct Case {
    std::string filters;
    std::string error;
  } cases[] = {
      {R"("png")", "invalid args `filters` for command `plugin:dialog|open`: invalid type: string, expected a list"},
      {R"({"name": "Images", "extensions": ["png"]})",
       "invalid args `filters` for command `plugin:dialog|open`: invalid type: object, expected a list"},
      {R"([["png"]])", shape},
      {R"([{"extensions": ["png"]}])", shape},
      {R"([{"name": 1, "extensions": ["png"]}])", shape},
      {R"([{"name": "Images"}])", shape},
      {R"([{"name": "Images", "extensions": "png"}])", shape},
      {R"([{"name": "Images", "extensions": ["png", 3]}])", shape},
      {R"([{"name": "Images", "extensions": ["png"]}, null])", shape},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filters);
    auto request = file_dialog_request(FileDialogKind::open, open_command,
                                       Json{{"multiple", true}, {"filters", Json::parse(c.filters)}});
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error(), c.error);
  }
}

TEST(FileDialogRequest, ExtensionsMatchInEitherCase) {
  struct Case {
    std::string extension, pattern;
  } cases[] = {
      {"png", "*.[pP][nN][gG]"},
      {"JPG", "*.[jJ][pP][gG]"},
      {".webp", "*.[wW][eE][bB][pP]"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"mp3", "*.[mM][pP]3"},
      {"*", "*.*"},
      {"", "*."},
      {"é", "*.é"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(extension_pattern(c.extension), c.pattern);
  }
}

}  // namespace
}  // namespace platform::webview
