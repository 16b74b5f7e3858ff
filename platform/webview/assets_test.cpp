#include "platform/webview/assets.hpp"

#include <gtest/gtest.h>

namespace platform::webview {
namespace {

TEST(Assets, RequestPaths) {
  struct Case {
    std::string request;
    std::optional<std::string> stored;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/overlay.html?x=1#top", "/overlay.html"},
      {"/assets/index-L7apNQIb.js", "/assets/index-L7apNQIb.js"},
      {"/assets/a%20b.png", "/assets/a b.png"},
      {"assets/x.css", "/assets/x.css"},
      {"/../etc/passwd", std::nullopt},
      {"/assets/../../x", std::nullopt},
      {"/assets/%2e%2e/x", std::nullopt},
      {"/./index.html", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/a\\b", std::nullopt},
      {"/assets/", std::nullopt},
      {"/bad%zz", std::nullopt},
      {"/bad%2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(asset_path(c.request), c.stored);
  }
}

TEST(Assets, MimeTypes) {
  struct Case {
    std::string path;
    std::string type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-L7apNQIb.js", "text/javascript"},
      {"/assets/index-DUfsTbec.css", "text/css"},
      {"/assets/spritesheet-57qJx0OA.png", "image/png"},
      {"/icon.SVG", "image/svg+xml"},
      {"/font.woff2", "font/woff2"},
      {"/data.json", "application/json"},
      {"/noextension", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mime_type_for(c.path), c.type);
  }
  EXPECT_TRUE(is_html("/overlay.html"));
  EXPECT_FALSE(is_html("/a.js"));
}

TEST(Assets, Urls) {
  EXPECT_EQ(asset_url("index.html"), "brivane://app/index.html");
  EXPECT_EQ(asset_url("/overlay.html"), "brivane://app/overlay.html");
  struct Case {
    std::string url;
    bool ours;
  } cases[] = {
      {"brivane://app/index.html", true},
      {"brivane://app", true},
      {"BRIVANE://APP/x", true},
      {"brivane://app.evil.com/index.html", false},
      {"brivane://application/", false},
      {"brivane://other/index.html", false},
      {"https://app/index.html", false},
      {"about:blank", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_asset_url(c.url), c.ours);
  }
}

}  // namespace
}  // namespace platform::webview
