// The browser's published records: the tab list with the active tab, one tab,
// and the pane's rectangle as the page sends it. Plain values; the `Browser`
// keeps them behind its locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platform/command/command.hpp"
#include "platform/json/json.hpp"

namespace workspace::browser {

struct BrowserTab {
  std::uint64_t id = 0;
  std::string url;
  std::string title;
  bool loading = false;
  // Not published: the address this app last asked the tab to load, as
  // WebKit writes it, until WebKit decides on that navigation or it can no
  // longer come.
  std::string asked;

  // WebKit decides whether the tab, or a frame in it, may go to `to`.
  void on_decision(std::string_view to);
  // A load of the tab's main frame started, or WebKit reported a load's end
  // (finished, failed or stopped), at `at`.
  void on_load(bool started, std::string_view at);
  // The view has nothing loading any more, and is at `at`.
  void on_idle(std::string_view at);
};

struct BrowserState {
  std::vector<BrowserTab> tabs;       // in opening order
  std::optional<std::uint64_t> active;

  BrowserTab* find(std::uint64_t id);
  // Removes the tab and repairs `active`: the tab now at the same place, else
  // the new last one, else none. False when no tab has that id.
  bool remove(std::uint64_t id);
};

// The pane's rectangle in the page's CSS pixels.
struct Bounds {
  double x = 0, y = 0, width = 0, height = 0;
};

platform::json::Record to_record(const BrowserTab& tab);
// {"tabs": [...], "active": id or null}
platform::json::Record to_record(const BrowserState& state);

// An object with the four numbers; other members are ignored.
tl::expected<Bounds, std::string> from_json(const platform::json::Json& value, app::Decode<Bounds>);

}  // namespace workspace::browser
