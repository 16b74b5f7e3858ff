#include "platform/webview/facility.hpp"

#include <gtest/gtest.h>

namespace platform::webview {
namespace {

const Grants grants = {
    {"main",
     {"plugin:window|close", "plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|start_dragging",
      "plugin:dialog|open", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}},
    {"pet", {"plugin:window|set_position"}},
};

TEST(Grants, PerWindow) {
  struct Case {
    std::string label, command;
    bool granted;
  } cases[] = {
      {"main", "plugin:window|close", true},
      {"main", "plugin:window|set_position", false},
      {"pet", "plugin:window|close", false},
      {"pet", "plugin:window|minimize", false},
      {"pet", "plugin:window|toggle_maximize", false},
      {"pet", "plugin:window|start_dragging", false},
      {"pet", "plugin:window|set_position", true},
      {"pet", "plugin:opener|open_url", false},
      {"pet", "plugin:dialog|open", false},
      {"pet", "plugin:window|outer_position", true},
      {"pet", "plugin:window|available_monitors", true},
      {"main", "plugin:event|emit_to", true},
      {"main", "plugin:window|internal_toggle_maximize", true},
      {"browser-1", "plugin:event|listen", false},
      {"browser-1", "plugin:app|name", false},
      {"other", "plugin:app|version", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.command);
    EXPECT_EQ(is_granted(grants, c.label, c.command), c.granted);
  }
}

TEST(Grants, EveryGrantNamesABuiltInCommand) {
  for (const auto& [label, commands] : grants) {
    for (const auto& command : commands) {
      SCOPED_TRACE(command);
      EXPECT_TRUE(facility_commands().contains(command));
    }
  }
  for (const auto& command : default_grants()) EXPECT_TRUE(facility_commands().contains(command));
}

TEST(Grants, RefusalNamesCommandAndWindow) {
  EXPECT_EQ(refusal_text("plugin:window|close", "pet"), "plugin:window|close not allowed on window \"pet\"");
}

TEST(Opener, ScopeOfFourSchemes) {
  const std::vector<std::string> scope{"mailto:*", "tel:*", "http://*", "https://*"};
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b#c", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://example.com", true},
      {"mailto:someone@example.com", true},
      {"tel:+441234", true},
      {"file:///etc/passwd", false},
      {"file:///home", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"http:/example.com", false},
      {"httpx://example.com", false},
      {"brivane://app/index.html", false},
      {"", false},
      {"example.com", false},
      {":http://", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(opener_allows(scope, c.url), c.allowed);
  }
}

TEST(Labels, TabLabels) {
  struct Case {
    std::string label;
    bool tab;
  } cases[] = {
      {"browser-1", true}, {"browser-", true}, {"browser", false}, {"main", false}, {"pet", false}, {"Browser-1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(is_tab_label(c.label), c.tab);
  }
}

}  // namespace
}  // namespace platform::webview
