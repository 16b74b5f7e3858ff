#include "frontend/native/context.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/webview/assets.hpp"
#include "platform/webview/facility.hpp"

namespace frontend::native {
namespace {

namespace wv = platform::webview;

// Directive name -> its sources, from "a b c; d e".
std::map<std::string, std::set<std::string>> directives(const std::string& policy) {
  std::map<std::string, std::set<std::string>> out;
  std::stringstream parts{policy};
  std::string part;
  while (std::getline(parts, part, ';')) {
    std::stringstream words{part};
    std::string name, source;
    words >> name;
    EXPECT_FALSE(out.contains(name)) << "directive given twice: " << name;
    auto& sources = out[name];
    while (words >> source) sources.insert(source);
  }
  return out;
}

TEST(ApplicationContext, PolicyKeepsEveryDirectiveWithOurOriginsAndNoDevelopmentServer) {
  auto policy = declared_context().csp;
  auto parsed = directives(policy);
  const std::string origin{wv::asset_origin};
  std::map<std::string, std::set<std::string>> expected{
      {"default-src", {"'self'"}},
      {"img-src", {"'self'", "data:", origin}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"connect-src", {origin}},
  };
  EXPECT_EQ(parsed, expected);
  // Scripts fall back to default-src: only the pages' own files run.
  for (const char* absent : {"1420", "localhost", "127.0.0.1", "ws:", "ipc", "asset:", "unsafe-eval"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(policy.find(absent), std::string::npos);
  }
}

TEST(ApplicationContext, EveryGrantNamesABuiltInCommand) {
  // A misspelt grant would silently leave the page without the command.
  auto context = declared_context();
  ASSERT_EQ(context.grants.size(), 2u);
  for (const auto& [label, granted] : context.grants) {
    for (const auto& name : granted) {
      SCOPED_TRACE(label + " " + name);
      EXPECT_TRUE(wv::facility_commands().contains(name));
    }
  }
}

TEST(ApplicationContext, GrantsDifferPerWindowAsTheWindowsNeed) {
  auto grants = declared_context().grants;
  struct Case {
    const char* label;
    const char* command;
    bool allowed;
  } cases[] = {
      {"main", "plugin:window|close", true},
      {"main", "plugin:window|start_dragging", true},
      {"main", "plugin:dialog|open", true},
      {"main", "plugin:opener|reveal_item_in_dir", true},
      {"main", "plugin:window|set_position", false},
      {"pet", "plugin:window|set_position", true},
      {"pet", "plugin:window|close", false},
      {"pet", "plugin:window|minimize", false},
      {"pet", "plugin:window|toggle_maximize", false},
      {"pet", "plugin:window|start_dragging", false},
      {"pet", "plugin:opener|open_url", false},
      {"pet", "plugin:event|emit_to", true},
      {"pet", "plugin:window|available_monitors", true},
      {"browser-1", "plugin:event|listen", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string{c.label} + " " + c.command);
    EXPECT_EQ(wv::is_granted(grants, c.label, c.command), c.allowed);
  }
}

TEST(ApplicationContext, OpenerScopeAllowsWebMailAndPhoneAddressesOnly) {
  auto scope = declared_context().opener_scope;
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b#c", true}, {"http://example.com", true},  {"HTTPS://example.com", true},
      {"mailto:someone@example.com", true}, {"tel:+123", true},           {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},       {"brivane://app/index.html", false}, {"httpx://example.com", false},
      {"https:/example.com", false},        {"data:text/html,hi", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(wv::opener_allows(scope, c.url), c.allowed);
  }
}

TEST(ApplicationContext, WindowsServePagesOfTheEmbeddedFrontEndWithAUsableIcon) {
  auto context = declared_context();
  ASSERT_EQ(context.windows.size(), 2u);
  std::set<std::string> labels;
  for (const auto& window : context.windows) {
    SCOPED_TRACE(window.label);
    labels.insert(window.label);
    auto path = wv::asset_path(window.page);
    ASSERT_TRUE(path);
    EXPECT_TRUE(wv::is_html(*path));
  }
  EXPECT_EQ(labels, (std::set<std::string>{"main", "pet"}));
  // The layer ignores an icon whose bytes do not match its size.
  EXPECT_EQ(context.icon_rgba.size(), static_cast<std::size_t>(context.icon_size * context.icon_size * 4));
  EXPECT_EQ(context.icon_rgba.size(), 4096u);
}

}  // namespace
}  // namespace frontend::native
