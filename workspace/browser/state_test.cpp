#include "workspace/browser/state.hpp"

#include <gtest/gtest.h>

namespace workspace::browser {
namespace {

BrowserState three(std::optional<std::uint64_t> active) {
  BrowserState state;
  for (std::uint64_t id : {1, 2, 3}) state.tabs.push_back({id, "about:blank", "", false, ""});
  state.active = active;
  return state;
}

std::vector<std::uint64_t> ids(const BrowserState& state) {
  std::vector<std::uint64_t> out;
  for (const auto& tab : state.tabs) out.push_back(tab.id);
  return out;
}

TEST(BrowserStateRemove, RepairsTheActiveTab) {
  struct Case {
    std::string name;
    std::optional<std::uint64_t> active;
    std::uint64_t removed;
    bool found;
    std::vector<std::uint64_t> left;
    std::optional<std::uint64_t> now_active;
  } cases[] = {
      {"active second of three", 2, 2, true, {1, 3}, 3},
      {"active last", 3, 3, true, {1, 2}, 2},
      {"active first", 1, 1, true, {2, 3}, 2},
      {"not the active one", 1, 3, true, {1, 2}, 1},
      {"unknown id", 2, 9, false, {1, 2, 3}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = three(c.active);
    EXPECT_EQ(state.remove(c.removed), c.found);
    EXPECT_EQ(ids(state), c.left);
    EXPECT_EQ(state.active, c.now_active);
  }
  BrowserState one;
  one.tabs.push_back({7, "about:blank", "", false, ""});
  one.active = 7;
  EXPECT_TRUE(one.remove(7));
  EXPECT_TRUE(one.tabs.empty());
  EXPECT_EQ(one.active, std::nullopt);
}

TEST(BrowserTabLoad, EndsOnceWebKitDecidedOnTheAddressAskedFor) {
  const std::string left = "http://127.0.0.1/left";
  const std::string next = "http://127.0.0.1/next";
  const std::string back = "http://127.0.0.1/back";
  enum Kind { decided, started, ended, idle };
  struct Event {
    Kind kind;
    std::string url;
  };
  struct Case {
    std::string name;
    std::string asked;  // the tab's address too; empty: the page moved on its own from `left`
    std::vector<Event> events;
    bool loading;
    std::string url;
  } cases[] = {
      {"the page left ends after the new load started", next, {{started, next}, {ended, left}}, true, next},
      {"a frame's decision on another address", next, {{decided, "http://127.0.0.1/frame"}, {ended, left}}, true, next},
      {"the new page ends after the stale end",
       next,
       {{started, next}, {ended, left}, {decided, next}, {started, left}, {ended, next}},
       false,
       next},
      {"a redirect back to the address left", next, {{decided, next}, {started, next}, {ended, left}}, false, left},
      {"failed or stopped before it started", next, {{decided, next}, {ended, left}}, false, left},
      {"the same address: the earlier load's end", left, {{started, left}, {ended, left}}, true, left},
      {"the same address: its own end", left, {{decided, left}, {started, left}, {ended, left}}, false, left},
      {"a load the page started", "", {{decided, next}, {started, next}, {ended, next}}, false, next},
      {"an end without an address", "", {{started, ""}, {ended, ""}}, false, left},
      {"a load started without an address", next, {{started, ""}, {ended, left}}, true, next},
      // Superseded before WebKit decided on the address asked for.
      {"Back at once", next, {{decided, back}, {started, back}, {ended, back}}, false, back},
      {"a page's own load, its end late", next, {{started, back}, {decided, back}, {ended, back}}, false, back},
      {"the page left ends, then another load", next, {{ended, left}, {started, back}, {ended, back}}, false, back},
      {"stopped", next, {{idle, left}}, false, left},
      {"the page left ends, then the view stops", next, {{ended, left}, {idle, left}}, false, left},
      {"a move within the page left", next, {{decided, left + "#top"}, {idle, left + "#top"}}, false, left + "#top"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserTab tab{1, c.asked.empty() ? left : c.asked, "", true, c.asked};
    for (const auto& event : c.events) {
      if (event.kind == decided) {
        tab.on_decision(event.url);
      } else if (event.kind == idle) {
        tab.on_idle(event.url);
      } else {
        tab.on_load(event.kind == started, event.url);
      }
    }
    EXPECT_EQ(tab.loading, c.loading);
    EXPECT_EQ(tab.url, c.url);
  }
}

TEST(BrowserStateJson, KeysInDeclarationOrder) {
  BrowserState state;
  state.tabs.push_back({1, "about:blank", "", false, ""});
  state.tabs.push_back({2, "http://127.0.0.1/", "Home", true, ""});
  state.active = 2;
  EXPECT_EQ(to_record(state).dump(),
            R"({"tabs":[{"id":1,"url":"about:blank","title":"","loading":false},)"
            R"({"id":2,"url":"http://127.0.0.1/","title":"Home","loading":true}],"active":2})");
  EXPECT_EQ(to_record(BrowserState{}).dump(), R"({"tabs":[],"active":null})");
}

TEST(BoundsJson, FourNumbersRequired) {
  auto read = [](const char* text) { return from_json(platform::json::Json::parse(text), app::Decode<Bounds>{}); };
  auto ok = read(R"({"x": 1, "y": 2.5, "width": 300, "height": 200.25, "top": 9})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->x, 1);
  EXPECT_EQ(ok->y, 2.5);
  EXPECT_EQ(ok->width, 300);
  EXPECT_EQ(ok->height, 200.25);
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"x": 1, "y": 2, "width": 3})", "missing field `height`"},
      {R"({"x": "1", "y": 2, "width": 3, "height": 4})", "invalid type: string \"1\", expected f64"},
      {R"([1, 2, 3, 4])", "invalid type: sequence, expected struct Bounds"},
      {R"(null)", "invalid type: null, expected struct Bounds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto bounds = read(c.text);
    ASSERT_FALSE(bounds);
    EXPECT_EQ(bounds.error(), c.error);
  }
}

}  // namespace
}  // namespace workspace::browser
