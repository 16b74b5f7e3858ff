#include "computer/atspi.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "computer/detail/atspi_bus.hpp"
#include "computer/testing/atspi_desk.hpp"
#include "computer/testing/atspi_standin.hpp"
#include "computer/testing/scoped_env.hpp"

namespace computer_linux_atspi {
namespace {

using computer_testing::Behaviour;
using computer_testing::Obj;
using computer_testing::root_path;
using computer_testing::Standin;
using computer_testing::StandinApp;
using computer_testing::Desk;
using computer_testing::since;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t shown = computer_testing::visible_states;
// Load can hold back the wake-up at the end of a call's limit, though not by
// a second whole limit; a reader that waited on would take longer.
constexpr auto call_limit = std::chrono::milliseconds(700);

std::string error_of(const auto& result) { return result ? std::string("(no error)") : result.error(); }

class AtspiTest : public ::testing::Test {
 protected:
  Standin standin;
  Desk desk;
  Atspi reader{false, desk.hooks()};

  void SetUp() override { standin.serve_bus(); }

  // One app "Editor" whose window holds one button "OK"; read once.
  std::unique_ptr<StandinApp> one_button(Obj button = {}) {
    auto app = standin.app("Editor");
    button.role = "push button";
    if (button.name.empty()) button.name = "OK";
    app->add("/w", std::move(button));
    standin.list({app.get()});
    auto tree = reader.tree(std::nullopt);
    EXPECT_TRUE(tree) << error_of(tree);
    return app;
  }
};

TEST(AtspiUnconnected, EveryElementIsGoneAndFocusDependsOnTheSession) {
  Desk desk;
  Atspi x11(false, desk.hooks());
  Atspi wayland(true, desk.hooks());
  EXPECT_EQ(x11.element(0).error(), gone_text);
  EXPECT_EQ(x11.press(0).error(), gone_text);
  EXPECT_EQ(x11.locate(0).error(), gone_text);
  EXPECT_EQ(x11.focus(7).value(), false);
  EXPECT_EQ(wayland.focus(0).error(), gone_text);
  EXPECT_EQ(wayland.locate(0).error(), gone_text);
  EXPECT_FALSE(x11.connected());
  EXPECT_FALSE(x11.call<std::string>("org.a11y.Bus", "/", "a.b", "C"));
  EXPECT_EQ(x11.call<std::string>("org.a11y.Bus", "/", "a.b", "C").error(), Miss::unconnected);
}

TEST(AtspiConnect, NoServiceGivesTheConnectTextThenARetryConnects) {
  Standin standin;
  Desk desk;
  Atspi reader(false, desk.hooks());
  EXPECT_EQ(error_of(reader.tree(std::nullopt)), connect_text);
  EXPECT_FALSE(reader.connected());

  standin.serve_bus();
  auto app = standin.app("Editor");
  standin.list({app.get()});
  auto tree = reader.tree(std::nullopt);
  ASSERT_TRUE(tree) << error_of(tree);
  EXPECT_EQ(tree->app, "Editor");
  EXPECT_TRUE(reader.connected());
}

TEST(AtspiConnect, EveryFailureOfTheLookupGivesOneText) {
  struct Case {
    std::string what;
    Behaviour behaviour;
    std::optional<std::string> address;
  } cases[] = {
      {"late answer", Behaviour::late(3 * call_limit), std::nullopt},
      {"error reply", Behaviour::error(), std::nullopt},
      {"not a text", Behaviour::reply("(uint32 3,)"), std::nullopt},
      {"not an address", {}, "no address at all"},
      {"nobody listening", {}, "unix:path=/nonexistent/socket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Standin standin;
    standin.serve_bus(c.behaviour, c.address);
    Desk desk;
    Atspi reader(false, desk.hooks());
    auto start = Clock::now();
    EXPECT_EQ(error_of(reader.tree(std::nullopt)), connect_text);
    EXPECT_LT(since(start), 2 * call_limit);
    EXPECT_FALSE(reader.connected());
  }
}

TEST(AtspiConnect, WithoutASessionBusNothingIsStarted) {
  computer_testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  computer_testing::ScopedEnv empty_runtime("XDG_RUNTIME_DIR", std::filesystem::temp_directory_path().string());
  Desk desk;
  Atspi reader(false, desk.hooks());
  EXPECT_EQ(error_of(reader.tree(std::nullopt)), connect_text);
}

TEST_F(AtspiTest, PressFollowsTheActionCountAndTheActionReply) {
  struct Case {
    std::string what;
    std::int32_t actions;
    std::map<std::string, Behaviour> behaviour;
    bool action_result;
    bool pressed;
    std::size_t invoked;
  } cases[] = {
      {"one action, true", 1, {}, true, true, 1},
      {"action answers false", 1, {}, false, false, 1},
      {"no actions", 0, {}, true, false, 0},
      {"negative count", -1, {}, true, false, 0},
      {"count unreadable", 1, {{"Get NActions", Behaviour::error()}}, true, false, 0},
      {"count not an int32", 1, {{"Get NActions", Behaviour::reply("(<uint32 1>,)")}}, true, false, 0},
      {"action refused", 1, {{"DoAction", Behaviour::error()}}, true, false, 0},
      {"action hangs", 1, {{"DoAction", Behaviour::hang()}}, true, true, 0},
      {"action answers no boolean", 1, {{"DoAction", Behaviour::reply("('done',)")}}, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Obj button;
    button.actions = c.actions;
    button.action_result = c.action_result;
    button.behaviour = c.behaviour;
    auto app = one_button(button);
    auto start = Clock::now();
    auto pressed = reader.press(1);
    ASSERT_TRUE(pressed) << pressed.error();
    EXPECT_EQ(*pressed, c.pressed);
    EXPECT_EQ(app->actions_done(), c.invoked);
    EXPECT_LT(since(start), std::chrono::milliseconds(1000));
  }
}

TEST_F(AtspiTest, ElementIsGoneOutsideTheTableWhenDefunctOrUnanswered) {
  auto app = one_button();
  ASSERT_EQ(reader.elements().size(), 2u);
  EXPECT_TRUE(reader.element(0));
  EXPECT_TRUE(reader.element(1));
  EXPECT_EQ(reader.element(2).error(), gone_text);

  struct Case {
    std::string what;
    std::vector<std::uint32_t> states;
    std::optional<Behaviour> behaviour;
    bool gone;
  } cases[] = {
      {"empty state set", {}, std::nullopt, false},
      {"defunct", {shown | 0x40}, std::nullopt, true},
      {"defunct in the second word only", {shown, 0x40}, std::nullopt, false},
      {"state refused", {shown}, Behaviour::error(), true},
      {"state of another type", {shown}, Behaviour::reply("(['a'],)"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app->edit([&](auto& objects) {
      auto& button = objects[objects.at("/w").children.at(0).path];
      button.states = c.states;
      button.behaviour.clear();
      if (c.behaviour) button.behaviour["GetState"] = *c.behaviour;
    });
    auto element = reader.element(1);
    EXPECT_EQ(!element, c.gone);
    if (c.gone) {
      EXPECT_EQ(element.error(), gone_text);
    }
  }
}

TEST_F(AtspiTest, LocateTakesTheCentreAfterRaisingTheWindow) {
  struct Case {
    std::string what;
    std::int32_t x, y, width, height;
    std::optional<Behaviour> behaviour;
    std::optional<computer_input::Point> point;
  } cases[] = {
      {"odd sizes", 10, 20, 5, 7, std::nullopt, computer_input::Point{12, 23}},
      {"width 0", 10, 20, 0, 7, std::nullopt, std::nullopt},
      {"negative height", 10, 20, 5, -4, std::nullopt, std::nullopt},
      {"extents refused", 10, 20, 5, 7, Behaviour::error(), std::nullopt},
      {"wraps", 2147483647, -5, 4, 2, std::nullopt, computer_input::Point{-2147483647, -4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Obj button;
    button.x = c.x;
    button.y = c.y;
    button.width = c.width;
    button.height = c.height;
    if (c.behaviour) button.behaviour["GetExtents"] = *c.behaviour;
    auto app = one_button(button);
    desk.raised.clear();
    auto start = Clock::now();
    auto point = reader.locate(1);
    EXPECT_GE(since(start), std::chrono::milliseconds(220));
    EXPECT_EQ(desk.raised, std::vector<std::uint32_t>{static_cast<std::uint32_t>(::getpid())});
    if (c.point) {
      ASSERT_TRUE(point) << point.error();
      EXPECT_EQ(*point, *c.point);
    } else {
      EXPECT_EQ(error_of(point), gone_text);
    }
  }
}

TEST(AtspiWayland, LocateRefusesAndFocusAsksTheElement) {
  Standin standin;
  standin.serve_bus();
  Desk desk;
  Atspi reader(true, desk.hooks());
  auto app = standin.app("Editor");
  Obj entry;
  entry.role = "entry";
  app->add("/w", entry);
  standin.list({app.get()});
  ASSERT_TRUE(reader.tree(std::nullopt));
  EXPECT_EQ(error_of(reader.locate(1)), wayland_text);
  EXPECT_EQ(error_of(reader.locate(5)), gone_text);
  EXPECT_TRUE(desk.raised.empty());
  EXPECT_EQ(reader.focus(1).value(), true);
  app->edit([](auto& objects) { objects["/o1"].focus_result = false; });
  EXPECT_EQ(reader.focus(1).value(), false);
  app->edit([](auto& objects) { objects["/o1"].behaviour["GrabFocus"] = Behaviour::error(); });
  EXPECT_EQ(reader.focus(1).value(), false);
  EXPECT_EQ(error_of(reader.focus(9)), gone_text);
}

TEST_F(AtspiTest, AnUnansweredCallIsAbsentAfterTheLimitAndTheConnectionServesOn) {
  Obj button;
  button.behaviour["GetExtents"] = Behaviour::hang();
  auto app = one_button(button);
  auto start = Clock::now();
  EXPECT_EQ(error_of(reader.locate(1)), gone_text);
  EXPECT_GE(since(start), std::chrono::milliseconds(220) + call_limit);
  EXPECT_LT(since(start), std::chrono::milliseconds(220) + 2 * call_limit);
  auto answer = reader.ask<std::vector<std::uint32_t>>(reader.elements()[1], "org.a11y.atspi.Accessible", "GetState");
  ASSERT_TRUE(answer);
  auto late = reader.ask<Extents>(reader.elements()[1], "org.a11y.atspi.Component", "GetExtents", std::uint32_t{0});
  EXPECT_EQ(late.error(), Miss::timed_out);
  auto missing = reader.ask<std::string>(reader.elements()[1], "org.a11y.atspi.Nothing", "Here");
  EXPECT_EQ(missing.error(), Miss::failed);
  auto other = reader.ask<std::string>(reader.elements()[1], "org.a11y.atspi.Accessible", "GetState");
  EXPECT_EQ(other.error(), Miss::mismatched);
  auto bad_name = reader.ask<std::string>(Element{"not a name", "/"}, "org.a11y.atspi.Accessible", "GetRoleName");
  EXPECT_EQ(bad_name.error(), Miss::failed);
}

// ---- the walk ---------------------------------------------------------------

TEST_F(AtspiTest, ListingPutsActiveAppsFirstAndLeavesOutTheUnlistable) {
  auto a = standin.app("Alpha");
  auto b = standin.app("Beta", shown | computer_testing::active);
  auto unnamed = standin.app("");
  auto hidden = standin.app("Hidden", computer_testing::sensitive);
  auto no_state = standin.app("Stateless", shown);
  no_state->at("/w").behaviour["GetState"] = Behaviour::error();
  auto empty_state = standin.app("Empty", shown);
  empty_state->at("/w").states = {};
  auto name_not_text = standin.app("Numbered");
  name_not_text->at(root_path).behaviour["Get Name"] = Behaviour::reply("(<int32 5>,)");
  standin.list_refs([&] {
    std::vector<computer_testing::Ref> refs;
    for (const auto* app : {a.get(), unnamed.get(), hidden.get(), no_state.get(), empty_state.get(),
                            name_not_text.get(), b.get()}) {
      refs.push_back({app->bus(), root_path});
    }
    refs.push_back({":1.9999", root_path});  // gone: no process id
    return refs;
  }());

  EXPECT_TRUE(reader.apps().empty());  // not connected yet
  auto tree = reader.tree(std::nullopt);
  ASSERT_TRUE(tree) << tree.error();
  auto listing = reader.apps();
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].second, "Beta");
  EXPECT_TRUE(listing[0].first.active);
  EXPECT_EQ(listing[1].second, "Alpha");
  EXPECT_EQ(listing[1].first.pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(tree->app, "Beta");
  EXPECT_EQ(tree->other_apps, std::vector<std::string>{"Alpha"});
  auto alpha = reader.tree(" ALPH ");
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->other_apps, std::vector<std::string>{"Beta"});
}

TEST_F(AtspiTest, ActiveWindowsStandFirstLaterOnesBeforeEarlierOnes) {
  auto app = standin.app("Editor");
  app->edit([](auto& objects) {
    auto& root = objects[root_path];
    for (const char* name : {"w1", "w2", "w3", "w4"}) {
      root.children.push_back({"", std::string("/") + name});
      Obj window;
      window.name = name;
      window.states = {shown | (name[1] == '2' || name[1] == '4' ? computer_testing::active : 0u)};
      objects[std::string("/") + name] = window;
    }
  });
  standin.list({app.get()});
  auto tree = reader.tree(std::nullopt);
  ASSERT_TRUE(tree);
  std::vector<std::string> names;
  for (const auto& node : tree->nodes) names.push_back(node.name);
  EXPECT_EQ(names, (std::vector<std::string>{"w4", "w2", "Window", "w1", "w3"}));
}

TEST_F(AtspiTest, RolesValuesAndFlags) {
  auto app = standin.app("Editor");
  struct Case {
    std::string role_name;
    std::uint32_t states;
    std::string text;
    std::string role;  // empty: no node
    bool control;
    std::string value;
  } cases[] = {
      {"text", shown | 0x80, "hello", "textarea", true, "hello"},
      {"text", shown, "hello", "text", false, ""},
      {"paragraph", shown | 0x80, "para", "textarea", true, "para"},
      {"document text", shown, "doc", "documenttext", false, ""},
      {"document text", shown | 0x80, "doc", "textarea", true, "doc"},
      {"terminal", shown, "$ ls", "textarea", true, "$ ls"},
      {"entry", shown, std::string(100, 'x'), "textfield", true, std::string(80, 'x')},
      {"search box", shown, "q", "textfield", true, "q"},
      {"password text", shown, "secret", "securefield", true, ""},
      {"combo box", shown, "Blue", "combobox", true, "Blue"},
      {"spin button", shown, "42", "spinner", true, "42"},
      {"toggle button", shown | 0x10, "", "button", true, "on"},
      {"toggle button", shown, "", "button", true, "off"},
      {"check box", shown | 0x10, "", "checkbox", true, "on"},
      {"radio button", shown, "", "radiobutton", true, "off"},
      {"check menu item", shown | 0x10, "", "menuitem", true, "on"},
      {"radio menu item", shown, "", "menuitem", true, "off"},
      {"menu item", shown | 0x10, "", "menuitem", true, ""},
      {"menu", shown, "", "menu", true, ""},
      {"popup menu", shown, "", "menu", false, ""},
      {"page tab", shown, "", "tab", true, ""},
      {"list item", shown, "", "listitem", true, ""},
      {"table cell", shown, "", "cell", true, ""},
      {"slider", shown, "", "slider", true, ""},
      {"scroll pane", shown, "", "group", false, ""},
      {"heading", shown, "", "text", false, ""},
      {"image", shown, "", "image", false, ""},
      {"color chooser", shown, "", "colorchooser", false, ""},
      {"tool tip", shown, "", "", false, ""},
      {"separator", shown, "", "", false, ""},
      {"scroll bar", shown, "", "", false, ""},
  };
  for (const auto& c : cases) {
    Obj obj;
    obj.role = c.role_name;
    obj.name = "n";
    obj.states = {c.states};
    obj.text = c.text;
    app->add("/w", obj);
  }
  standin.list({app.get()});
  auto tree = reader.tree(std::nullopt);
  ASSERT_TRUE(tree) << tree.error();
  ASSERT_EQ(tree->nodes.size(), 1u);
  const auto& nodes = tree->nodes[0].children;
  std::size_t at = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role_name + " " + std::to_string(c.states));
    if (c.role.empty()) continue;
    ASSERT_LT(at, nodes.size());
    const auto& node = nodes[at++];
    EXPECT_EQ(node.role, c.role);
    EXPECT_EQ(node.control, c.control);
    EXPECT_EQ(node.value, c.value);
  }
  EXPECT_EQ(at, nodes.size());
  // A securefield's text is never asked for.
  for (const auto& call : app->calls()) EXPECT_EQ(call.find("/o9 GetText"), std::string::npos) << call;
}

TEST_F(AtspiTest, FlagsComeFromTheFirstStateWord) {
  auto app = standin.app("Editor");
  Obj list;
  list.role = "list";
  list.states = {shown | (1u << 23)};
  auto list_path = app->add("/w", list);
  Obj item;
  item.role = "list item";
  item.name = "First";
  item.states = {shown | (1u << 23) | (1u << 12)};
  app->add(list_path, item);
  Obj disabled;
  disabled.role = "push button";
  disabled.name = "Off";
  disabled.states = {computer_testing::showing};
  app->add("/w", disabled);
  standin.list({app.get()});
  auto tree = reader.tree(std::nullopt);
  ASSERT_TRUE(tree);
  const auto& window = tree->nodes.at(0);
  const auto& list_node = window.children.at(0);
  EXPECT_FALSE(list_node.selected);
  EXPECT_TRUE(list_node.children.at(0).selected);
  EXPECT_TRUE(list_node.children.at(0).focused);
  EXPECT_FALSE(list_node.children.at(0).disabled);
  EXPECT_TRUE(window.children.at(1).disabled);
}

}  // namespace
}  // namespace computer_linux_atspi
