// The snapshot walk: lists the applications that show a window, picks one
// and walks its showing windows depth-first into `UiNode`s, numbering each
// node in the element table.
#include <algorithm>

#include "computer/atspi.hpp"
#include "computer/detail/atspi_bus.hpp"
#include "computer/process_lineage.hpp"

namespace computer_linux_atspi {
namespace {

constexpr std::string_view accessible = "org.a11y.atspi.Accessible";

struct RoleRow {
  std::string_view name;
  std::string_view word;
  bool control;
};

// Role names that read the same whatever the state.
constexpr RoleRow role_rows[] = {
    {"frame", "window", false},         {"alert", "window", false},
    {"window", "window", false},        {"dialog", "window", false},
    {"file chooser", "window", false},  {"panel", "group", false},
    {"filler", "group", false},         {"section", "group", false},
    {"unknown", "group", false},        {"viewport", "group", false},
    {"root pane", "group", false},      {"split pane", "group", false},
    {"scroll pane", "group", false},    {"layered pane", "group", false},
    {"redundant object", "group", false}, {"label", "text", false},
    {"static", "text", false},          {"heading", "text", false},
    {"caption", "text", false},         {"terminal", "textarea", true},
    {"entry", "textfield", true},       {"search box", "textfield", true},
    {"password text", "securefield", true}, {"button", "button", true},
    {"push button", "button", true},    {"toggle button", "button", true},
    {"check box", "checkbox", true},    {"radio button", "radiobutton", true},
    {"menu item", "menuitem", true},    {"check menu item", "menuitem", true},
    {"radio menu item", "menuitem", true}, {"menu", "menu", true},
    {"popup menu", "menu", false},      {"menu bar", "menubar", false},
    {"tool bar", "toolbar", false},     {"status bar", "statusbar", false},
    {"page tab", "tab", true},          {"page tab list", "tablist", false},
    {"link", "link", true},             {"list", "list", false},
    {"list box", "list", false},        {"list item", "listitem", true},
    {"icon", "listitem", true},         {"tree", "tree", false},
    {"tree table", "tree", false},      {"tree item", "treeitem", true},
    {"table", "table", false},          {"table cell", "cell", true},
    {"combo box", "combobox", true},    {"spin button", "spinner", true},
    {"slider", "slider", true},         {"image", "image", false},
};

bool is_toggle(std::string_view role_name, std::string_view word) {
  if (word == "checkbox" || word == "radiobutton" || role_name == "toggle button") return true;
  return role_name != "menu item" && role_name.find("menu item") != std::string_view::npos;
}

bool reads_text(std::string_view word) {
  return word == "spinner" || word == "textarea" || word == "combobox" || word == "textfield";
}

}  // namespace

std::optional<Role> role_of(std::string_view role_name, std::uint32_t states) {
  const bool editable = (states & state::editable) != 0;
  if (role_name == "text" || role_name == "paragraph") {
    return editable ? Role{"textarea", true} : Role{"text", false};
  }
  // Not editable, it falls through to the spaceless name below.
  if (role_name == "document text" && editable) return Role{"textarea", true};
  if (role_name == "tool tip" || role_name == "separator" || role_name == "scroll bar") return std::nullopt;
  for (const auto& row : role_rows) {
    if (row.name == role_name) return Role{std::string(row.word), row.control};
  }
  std::string word;
  for (char c : role_name) {
    if (c != ' ') word += c;
  }
  return Role{std::move(word), false};
}

Result<computer_tree::UiTree> Atspi::tree(const std::optional<std::string>& wanted) {
  if (auto step = connection_step(); !step) return tl::unexpected(step.error());
  auto listing = apps();
  if (listing.empty()) return tl::unexpected(std::string(no_apps_text));
  std::vector<std::string> names;
  names.reserve(listing.size());
  for (const auto& entry : listing) names.push_back(entry.second);
  auto chosen = computer_tree::pick_app(names, wanted);
  if (!chosen) return tl::unexpected(chosen.error());

  // Only now is the previous snapshot's table given up.
  const auto windows = listing[*chosen].first.windows;
  pid_ = listing[*chosen].first.pid;
  elements_.clear();

  computer_tree::UiTree tree;
  tree.app = names[*chosen];
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != *chosen) tree.other_apps.push_back(names[i]);
  }
  const auto deadline = Clock::now() + limits_.walk;
  bool truncated = false;
  for (const auto& window : windows) {
    if (auto top = node(window, 0, deadline, truncated)) tree.nodes.push_back(std::move(*top));
  }
  tree.truncated = truncated;
  return tree;
}

Listing Atspi::apps() {
  const auto closes = Clock::now() + limits_.listing;
  Listing listing;
  for (const auto& root : children("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")) {
    // An application not reached in time is left out, so frozen ones cannot
    // add up to a stalled snapshot.
    if (Clock::now() >= closes) break;
    auto pid = call<std::uint32_t>("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetConnectionUnixProcessID", root.bus);
    if (!pid) continue;
    if (!hooks_.is_brivane_pid) continue;
    auto ours = hooks_.is_brivane_pid(*pid);
    if (!ours || *ours) continue;
    if (spawned_through_webkit(*pid, hooks_.is_brivane_pid)) continue;
    auto app = listed(root, closes);
    if (!app) continue;
    app->pid = *pid;
    if (Clock::now() >= closes) break;
    listing.emplace_back(std::move(*app), name(root));
    if (listing.back().second.empty()) listing.pop_back();
  }
  std::stable_sort(listing.begin(), listing.end(),
                   [](const auto& a, const auto& b) { return a.first.active && !b.first.active; });
  return listing;
}

// The application's showing windows; nothing when it shows none, does not
// answer in time, or the listing closes meanwhile.
std::optional<App> Atspi::listed(const Element& root, Clock::time_point closes) {
  if (Clock::now() >= closes) return std::nullopt;
  auto windows = call<std::vector<Element>>(root.bus, root.path, accessible, "GetChildren");
  if (!windows) return std::nullopt;
  App app{root, {}, 0, false};
  for (auto& window : *windows) {
    if (Clock::now() >= closes) return std::nullopt;
    auto states = ask<std::vector<std::uint32_t>>(window, accessible, "GetState");
    if (!states || states->empty() || !((*states)[0] & state::showing)) continue;
    if ((*states)[0] & state::active) {
      app.windows.insert(app.windows.begin(), std::move(window));
      app.active = true;
    } else {
      app.windows.push_back(std::move(window));
    }
  }
  if (app.windows.empty() || Clock::now() >= closes) return std::nullopt;
  return app;
}

std::optional<computer_tree::UiNode> Atspi::node(Element element, std::uint64_t depth, Clock::time_point deadline,
                                                 bool& truncated) {
  if (Clock::now() > deadline) {
    truncated = true;
    return std::nullopt;
  }
  auto states = ask<std::vector<std::uint32_t>>(element, accessible, "GetState");
  if (!states || states->empty() || !((*states)[0] & state::showing)) return std::nullopt;
  const std::uint32_t bits = (*states)[0];
  auto role_name = ask<std::string>(element, accessible, "GetRoleName");
  if (!role_name) return std::nullopt;
  auto role = role_of(*role_name, bits);
  if (!role) return std::nullopt;

  computer_tree::UiNode node;
  node.role = std::move(role->word);
  node.control = role->control;
  node.name = name(element);
  if (is_toggle(*role_name, node.role)) {
    node.value = (bits & state::checked) ? "on" : "off";
  } else if (reads_text(node.role)) {
    node.value = ask<std::string>(element, "org.a11y.atspi.Text", "GetText", std::int32_t{0}, std::int32_t{80})
                     .value_or(std::string());
  }
  node.id = elements_.size();
  elements_.push_back(element);

  if (depth <= max_depth) {
    for (auto& child : children(element.bus, element.path)) {
      if (elements_.size() >= table_cap) {
        truncated = true;
        break;
      }
      if (auto below = this->node(std::move(child), depth + 1, deadline, truncated)) {
        node.children.push_back(std::move(*below));
      }
    }
  }
  node.focused = (bits & state::focused) != 0;
  node.disabled = (bits & state::sensitive) == 0;
  node.selected = node.control && (bits & state::selected) != 0;
  computer_tree::settle_control(node);
  return node;
}

}  // namespace computer_linux_atspi
