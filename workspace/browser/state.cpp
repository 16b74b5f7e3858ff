#include "workspace/browser/state.hpp"

#include <algorithm>

namespace workspace::browser {

using platform::json::Record;

BrowserTab* BrowserState::find(std::uint64_t id) {
  auto it = std::find_if(tabs.begin(), tabs.end(), [id](const BrowserTab& tab) { return tab.id == id; });
  return it == tabs.end() ? nullptr : &*it;
}

void BrowserTab::on_decision(std::string_view to) {
  if (to == asked) asked.clear();
}

void BrowserTab::on_load(bool started, std::string_view at) {
  // Another load of the main frame replaces the one asked for before WebKit
  // decided on it (Back at once, a page's script, a click): that one will not
  // come, and waiting for its decision would keep the tab loading for good.
  if (started && !at.empty() && at != asked) asked.clear();
  // The page a tab leaves can still report its end after the tab was asked
  // for another address: WebKit passes on what that page had queued before it
  // decides on the new navigation. Taken for the new page's end, it ended the
  // wait while the new page was still loading.
  if (!started && !asked.empty()) return;
  // A view that has no address yet reports none; the tab keeps its own.
  if (!at.empty()) url = std::string{at};
  loading = started;
}

void BrowserTab::on_idle(std::string_view at) {
  // WebKit counts a navigation it was asked for as loading until it starts:
  // a view with nothing loading has dropped it (stopped, failed, or replaced
  // by a move within the page), so no decision on it will come.
  asked.clear();
  on_load(false, at);
}

bool BrowserState::remove(std::uint64_t id) {
  auto it = std::find_if(tabs.begin(), tabs.end(), [id](const BrowserTab& tab) { return tab.id == id; });
  if (it == tabs.end()) return false;
  auto index = static_cast<std::size_t>(it - tabs.begin());
  tabs.erase(it);
  if (active == id) {
    if (tabs.empty()) {
      active.reset();
    } else {
      active = tabs[std::min(index, tabs.size() - 1)].id;
    }
  }
  return true;
}

Record to_record(const BrowserTab& tab) {
  Record out = Record::object();
  out["id"] = tab.id;
  out["url"] = tab.url;
  out["title"] = tab.title;
  out["loading"] = tab.loading;
  return out;
}

Record to_record(const BrowserState& state) {
  Record out = Record::object();
  Record tabs = Record::array();
  for (const auto& tab : state.tabs) tabs.push_back(to_record(tab));
  out["tabs"] = std::move(tabs);
  out["active"] = state.active ? Record(*state.active) : Record(nullptr);
  return out;
}

tl::expected<Bounds, std::string> from_json(const platform::json::Json& value, app::Decode<Bounds>) {
  if (!value.is_object()) return tl::unexpected("invalid type: " + app::detail::describe(value) + ", expected struct Bounds");
  Bounds bounds;
  for (auto [key, member] : {std::pair{"x", &bounds.x}, std::pair{"y", &bounds.y}, std::pair{"width", &bounds.width},
                             std::pair{"height", &bounds.height}}) {
    auto found = value.find(key);
    if (found == value.end()) return tl::unexpected(std::string{"missing field `"} + key + "`");
    auto decoded = app::decode<double>(*found);
    if (!decoded) return tl::unexpected(decoded.error());
    *member = *decoded;
  }
  return bounds;
}

}  // namespace workspace::browser
