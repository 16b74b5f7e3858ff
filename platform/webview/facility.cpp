#include "platform/webview/facility.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/json/case.hpp"

namespace platform::webview {

const std::set<std::string, std::less<>>& facility_commands() {
  static const std::set<std::string, std::less<>> all = [] {
    std::set<std::string, std::less<>> s = default_grants();
    for (const char* name : {"plugin:window|close", "plugin:window|minimize", "plugin:window|toggle_maximize",
                             "plugin:window|start_dragging", "plugin:window|set_position", "plugin:dialog|open",
                             "plugin:dialog|save", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}) {
      s.insert(name);
    }
    return s;
  }();
  return all;
}

const std::set<std::string, std::less<>>& default_grants() {
  static const std::set<std::string, std::less<>> set = {
      "plugin:app|name",
      "plugin:app|version",
      "plugin:app|identifier",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:event|emit",
      "plugin:event|emit_to",
      "plugin:window|internal_toggle_maximize",
      "plugin:window|outer_position",
      "plugin:window|inner_position",
      "plugin:window|outer_size",
      "plugin:window|inner_size",
      "plugin:window|scale_factor",
      "plugin:window|available_monitors",
      "plugin:window|primary_monitor",
      "plugin:window|is_maximized",
      "plugin:window|is_minimized",
      "plugin:window|is_visible",
      "plugin:window|is_focused",
      "plugin:window|is_decorated",
      "plugin:window|title",
  };
  return set;
}

bool is_granted(const Grants& grants, std::string_view label, std::string_view command) {
  auto found = grants.find(label);
  if (found == grants.end()) return false;  // tabs and unknown labels hold nothing
  return default_grants().contains(command) || found->second.contains(command);
}

std::string refusal_text(std::string_view command, std::string_view label) {
  return fmt::format("{} not allowed on window \"{}\"", command, label);
}

bool opener_allows(const std::vector<std::string>& scope, std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::string_view pattern : scope) {
    if (pattern.empty() || pattern.back() != '*') continue;
    pattern.remove_suffix(1);
    auto pattern_colon = pattern.find(':');
    if (pattern_colon == std::string_view::npos) continue;
    if (!platform::text::ascii_iequals(url.substr(0, colon), pattern.substr(0, pattern_colon))) continue;
    if (url.substr(colon).starts_with(pattern.substr(pattern_colon))) return true;
  }
  return false;
}

bool is_tab_label(std::string_view label) { return label.size() >= 8 && label.starts_with("browser-"); }

}  // namespace platform::webview
