// The front end the build embeds: every window's page is there, and so is
// every script, style sheet and image a page refers to, under the same path
// the asset scheme will be asked for.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "frontend/native/context.hpp"
#include "platform/webview/assets.hpp"

namespace frontend::native {
namespace {

namespace wv = platform::webview;

std::optional<std::string> stored(const wv::Context& context, const std::string& path) {
  auto full = context.assets_root + path;
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data(full.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!bytes) {
    g_clear_error(&error);
    return std::nullopt;
  }
  gsize size = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text{data, size};
  g_bytes_unref(bytes);
  return text;
}

TEST(EmbeddedFrontEnd, EveryPageAndWhatItRefersToIsServed) {
  auto context = application_context();
  std::regex reference{R"re((?:src|href)="(/[^"]+)")re"};
  for (const auto& window : context.windows) {
    SCOPED_TRACE(window.label);
    auto page = stored(context, *wv::asset_path(window.page));
    ASSERT_TRUE(page) << window.page << " is not embedded";
    EXPECT_NE(page->find("<div id=\"root\"></div>"), std::string::npos);
    int scripts = 0;
    for (std::sregex_iterator it{page->begin(), page->end(), reference}, end; it != end; ++it) {
      auto path = (*it)[1].str();
      SCOPED_TRACE(path);
      auto served = wv::asset_path(path);
      ASSERT_TRUE(served);
      auto file = stored(context, *served);
      ASSERT_TRUE(file) << "referred to but not embedded";
      EXPECT_FALSE(file->empty());
      if (wv::mime_type_for(*served) == "text/javascript") ++scripts;
    }
    EXPECT_GE(scripts, 1) << "a page without its script";
  }
}

}  // namespace
}  // namespace frontend::native
