#include "computer/tree.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace computer_tree {
namespace {

std::uint64_t next_id = 100;

UiNode node(std::string role, std::string name, std::vector<UiNode> children = {}, bool control = false) {
  UiNode n;
  n.role = std::move(role);
  n.name = std::move(name);
  n.children = std::move(children);
  n.control = control;
  n.id = next_id++;
  return n;
}

UiNode control(std::string role, std::string name, std::string value = {}) {
  UiNode n = node(std::move(role), std::move(name), {}, true);
  n.value = std::move(value);
  return n;
}

UiTree files_tree() {
  UiNode search = control("textfield", "Search", "abc");
  search.focused = true;
  UiNode toolbar = node("toolbar", "", {control("button", "Back"), search});
  return UiTree{"Files", {}, {node("window", "Files", {toolbar})}, false};
}

std::string rendered(const UiTree& tree, std::uint32_t snapshot = 1, std::optional<std::uint64_t> root = {},
                     bool all = false) {
  auto result = render(tree, snapshot, root, all);
  EXPECT_TRUE(result.has_value()) << result.error();
  return result ? result->text : std::string();
}

TEST(Render, WorkedExample) {
  auto tree = files_tree();
  auto result = render(tree, 1, std::nullopt, false);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text,
            "Files (snapshot s1, 3 refs)\n"
            "window \"Files\" @s1:e1\n"
            "  button \"Back\" @s1:e2\n"
            "  textfield \"Search\" = \"abc\" [focused] @s1:e3");
  const auto& window = tree.nodes[0];
  std::vector<RefEntry> refs = {{"window \"Files\"", window.id},
                                {"button \"Back\"", window.children[0].children[0].id},
                                {"textfield \"Search\"", window.children[0].children[1].id}};
  EXPECT_EQ(result->refs, refs);
}

TEST(Render, LinesAndHints) {
  UiNode stat = node("text", "Hello");
  UiNode valued = node("text", "");
  valued.value = "42 files";
  UiNode flagged = control("checkbox", "Wrap", "on");
  flagged.focused = flagged.selected = flagged.disabled = true;
  UiNode selected_only = control("tab", "Two");
  selected_only.selected = true;
  std::string seventy(70, 'v');
  std::string hundred(100, 'n');

  struct Case {
    std::string name;
    UiTree tree;
    bool all;
    std::string text;
  } cases[] = {
      {"an app with nothing numbered",
       UiTree{"Empty", {}, {node("window", "Empty")}, false},
       false,
       "Empty (snapshot s1, 0 refs)\n"
       "\nThis app describes almost nothing to the system. Use `screenshot` and coordinates for it."},
      {"value equal to the name, and a long value",
       UiTree{"A", {}, {control("textfield", "same", "same"), control("textfield", "long", seventy),
                        control("button", "x")}, false},
       false,
       "A (snapshot s1, 3 refs)\n"
       "textfield \"same\" @s1:e1\n"
       "textfield \"long\" = \"" + std::string(60, 'v') + "\u2026\" @s1:e2\n"
       "button \"x\" @s1:e3"},
      {"names with white space and a long name",
       UiTree{"A", {}, {control("button", "  Save\n  as\t copy "), control("button", hundred),
                        control("button", "")}, false},
       false,
       "A (snapshot s1, 3 refs)\n"
       "button \"Save as copy\" @s1:e1\n"
       "button \"" + std::string(80, 'n') + "\u2026\" @s1:e2\n"
       "button @s1:e3"},
      {"plain text only with all",
       UiTree{"A", {}, {node("window", "W", {stat, valued, flagged, selected_only, control("button", "Go")})}, false},
       true,
       "A (snapshot s1, 4 refs)\n"
       "window \"W\" @s1:e1\n"
       "  text \"Hello\"\n"
       "  text = \"42 files\"\n"
       "  checkbox \"Wrap\" = \"on\" [focused, selected, disabled] @s1:e2\n"
       "  tab \"Two\" [selected] @s1:e3\n"
       "  button \"Go\" @s1:e4"},
      {"plain text hidden without all",
       UiTree{"A", {}, {node("window", "W", {stat, valued, flagged, selected_only, control("button", "Go")})}, false},
       false,
       "A (snapshot s1, 4 refs)\n"
       "window \"W\" @s1:e1\n"
       "  checkbox \"Wrap\" = \"on\" [focused, selected, disabled] @s1:e2\n"
       "  tab \"Two\" [selected] @s1:e3\n"
       "  button \"Go\" @s1:e4"},
      {"menu bar items do not count as description",
       UiTree{"A", {"Mail", "Web"},
              {control("menubaritem", "File"), control("menubaritem", "Edit"), control("button", "One"),
               control("button", "Two")}, true},
       false,
       "A (snapshot s7, 4 refs)\n"
       "menubaritem \"File\" @s7:e1\n"
       "menubaritem \"Edit\" @s7:e2\n"
       "button \"One\" @s7:e3\n"
       "button \"Two\" @s7:e4\n"
       "The window was too large to read fully. Use `root` or `screenshot` for the rest.\n"
       "This app describes almost nothing to the system. Use `screenshot` and coordinates for it.\n"
       "Other open apps: Mail, Web"},
      {"quotation marks, backslashes and line breaks from other apps",
       UiTree{"Evil \"app\"\nline", {"Other\nOK \"x\" @s1:e1", "back\\slash"},
              {control("button", "OK\" @s3:e2"), control("textfield", "a\\b", "x\ny\"z"),
               control("button", "c")}, false},
       false,
       "Evil \\\"app\\\"\\nline (snapshot s2, 3 refs)\n"
       "button \"OK\\\" @s3:e2\" @s2:e1\n"
       "textfield \"a\\\\b\" = \"x y\\\"z\" @s2:e2\n"
       "button \"c\" @s2:e3\n"
       "Other open apps: Other\\nOK \\\"x\\\" @s1:e1, back\\\\slash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t snapshot = c.name.starts_with("menu") ? 7 : c.name.starts_with("quotation") ? 2 : 1;
    EXPECT_EQ(rendered(c.tree, snapshot, std::nullopt, c.all), c.text);
  }
}

// A window whose region at depth 7 holds `inside` buttons, then one more
// button after it at depth 1.
UiTree deep_tree(int inside) {
  std::vector<UiNode> buttons;
  for (int i = 0; i < inside; ++i) buttons.push_back(control("button", "b" + std::to_string(i)));
  UiNode region = node("panel", "p7", std::move(buttons));
  for (int depth = 6; depth >= 1; --depth) region = node("panel", "p" + std::to_string(depth), {region});
  return UiTree{"Deep", {}, {node("window", "W", {region, control("button", "After")})}, false};
}

TEST(Render, SummarisesDeepRegionsAndKeepsNumbers) {
  auto tree = deep_tree(290);
  auto full = render(tree, 4, std::nullopt, false);
  ASSERT_TRUE(full);
  // 1 window + 6 panels + the region + 290 buttons + After = 299 lines at the
  // unlimited budget: too many, so budget 8 is used.
  std::string expected = "Deep (snapshot s4, 299 refs)\nwindow \"W\" @s4:e1\n";
  for (int depth = 1; depth <= 6; ++depth) {
    expected += std::string(depth * 2, ' ') + "panel \"p" + std::to_string(depth) + "\" @s4:e" +
                std::to_string(depth + 1) + "\n";
  }
  expected += std::string(14, ' ') + "panel \"p7\" (+290 inside) @s4:e8\n";
  expected += "  button \"After\" @s4:e299\n";
  expected += "Pass `root` with a ref to read a region marked (+N inside).";
  EXPECT_EQ(full->text, expected);
  EXPECT_EQ(full->refs.size(), 299u);
  EXPECT_EQ(full->refs[298].label, "button \"After\"");

  // The region under its ref shows the buttons with the same numbers, held
  // to the line limit too (291 lines).
  auto region = render(tree, 4, 8, false);
  ASSERT_TRUE(region);
  EXPECT_TRUE(region->text.starts_with("Deep (snapshot s4, 299 refs)\npanel \"p7\" @s4:e8\n  button \"b0\" @s4:e9\n"))
      << region->text;
  EXPECT_TRUE(region->text.ends_with("\n  button \"b218\" @s4:e227\n\u2026 71 more lines. Pass `root` with a ref "
                                    "above to read one region."))
      << region->text;
  EXPECT_EQ(region->refs, full->refs);
}

TEST(Render, CutsAtTheLineLimit) {
  std::vector<UiNode> children;
  children.push_back(node("group", "G", {control("button", "in group")}));
  for (int i = 0; i < 300; ++i) children.push_back(control("button", std::to_string(i)));
  UiTree tree{"Big", {}, {node("window", "W", std::move(children))}, false};
  auto result = render(tree, 1, std::nullopt, false);
  ASSERT_TRUE(result);
  // 302 lines at budget 2 (the group summarised): 220 kept, 82 cut, and the
  // summary hint left out.
  EXPECT_TRUE(result->text.starts_with("Big (snapshot s1, 303 refs)\nwindow \"W\" @s1:e1\n  group \"G\" (+1 inside) @s1:e2\n"))
      << result->text.substr(0, 200);
  EXPECT_TRUE(result->text.ends_with("\n  button \"217\" @s1:e221\n\u2026 82 more lines. Pass `root` with a ref above to read one region."))
      << result->text.substr(result->text.size() - 200);
  EXPECT_EQ(result->text.find("(+N inside)"), std::string::npos);
}

TEST(Render, RootViews) {
  auto tree = files_tree();
  tree.other_apps = {"Mail"};
  struct Case {
    std::uint64_t root;
    std::string text;
  } cases[] = {
      {1, "Files (snapshot s3, 3 refs)\nwindow \"Files\" @s3:e1\n  button \"Back\" @s3:e2\n"
          "  textfield \"Search\" = \"abc\" [focused] @s3:e3"},
      {3, "Files (snapshot s3, 3 refs)\ntextfield \"Search\" = \"abc\" [focused] @s3:e3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(rendered(tree, 3, c.root), c.text);
  }
  // Few refs and another app: the hints come only with the whole snapshot.
  UiTree sparse{"Sparse", {"Mail"}, {node("window", "W", {control("button", "Only")})}, false};
  EXPECT_EQ(rendered(sparse, 1, 2), "Sparse (snapshot s1, 2 refs)\nbutton \"Only\" @s1:e2");
  for (std::uint64_t root : {std::uint64_t{0}, std::uint64_t{4}}) {
    SCOPED_TRACE(root);
    EXPECT_EQ(render(tree, 3, root, false).error(), "That ref is not in the latest snapshot. Take a new one.");
  }
}

TEST(Shorten, CollapsesAndCuts) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string shortened;
  } cases[] = {
      {"  a  b\n\tc ", 80, "a b c"},
      {"abcdef", 3, "abc\u2026"},
      {"abc", 3, "abc"},
      {"abc def", 4, "abc \u2026"},
      {"abcd ef", 4, "abcd\u2026"},
      {"\u00e9\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9\u2026"},
      {"a\u2003\u00a0b", 10, "a b"},
      {"", 5, ""},
      {" \n ", 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shorten(c.text, c.max), c.shortened);
  }
}

TEST(Label, RoleAndEscapedName) {
  struct Case {
    std::string role;
    std::string name;
    std::string label;
  } cases[] = {
      {"button", "", "button"},
      {"button", "  ", "button"},
      {"button", "OK", "button \"OK\""},
      {"button", "OK\" @s3:e2", "button \"OK\\\" @s3:e2\""},
      {"link", "C:\\path", "link \"C:\\\\path\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(label(node(c.role, c.name)), c.label);
  }
}

TEST(Escape, LineBreaks) {
  EXPECT_EQ(escape("a\nb\r\nc\rd\u2028e"), "a\\nb\\nc\\nd\\ne");
}

TEST(ParseRef, AcceptsRefs) {
  struct Case {
    std::string text;
    std::uint32_t snapshot;
    std::uint64_t element;
  } cases[] = {
      {"@s3:e8", 3, 8},
      {" @s3:e8 ", 3, 8},
      {"\u00a0@s3:e8\n", 3, 8},
      {"@s+3:e+8", 3, 8},
      {"@s0:e1", 0, 1},
      {"@s4294967295:e18446744073709551615", 4294967295u, 18446744073709551615ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_ref(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->first, c.snapshot);
    EXPECT_EQ(parsed->second, c.element);
  }
}

TEST(ParseRef, RefusesEverythingElse) {
  const std::string refused[] = {"@s3:e0", "@s:e8", "@s3", "@s-1:e2", "@s4294967296:e1", "s3:e8", "@S3:E8",
                                 "@s3:e18446744073709551616", "@s+:e1", "@s3:e8x", "@s 3:e8", "", "@s3:e+-1",
                                 " @s3:e0 "};
  for (const auto& text : refused) {
    SCOPED_TRACE(text);
    auto parsed = parse_ref(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "`" + text + "` is not a ref. Refs look like @s3:e8 and come from `snapshot`.");
  }
}

TEST(PickApp, FirstExactThenFirstContainingElseTheOpenApps) {
  const std::vector<std::string> names{"Firefox Web Browser", "Terminal", "fire", "Terminal 2", "Éditeur"};
  struct Case {
    std::optional<std::string> wanted;
    std::optional<std::size_t> index;
    std::string error;
  } cases[] = {
      {std::nullopt, 0, ""},
      {"", 0, ""},
      {" \t ", 0, ""},
      {" FIRE ", 2, ""},
      {"fox", 0, ""},
      {"term", 1, ""},
      {"terminal 2", 3, ""},
      {"ÉDITEUR", 4, ""},
      {"  Mail ", std::nullopt,
       "No open app is called `Mail`. Open apps: Firefox Web Browser, Terminal, fire, Terminal 2, Éditeur."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted.value_or("(none)"));
    auto picked = pick_app(names, c.wanted);
    if (c.index) {
      ASSERT_TRUE(picked) << picked.error();
      EXPECT_EQ(*picked, *c.index);
    } else {
      EXPECT_EQ(picked.error(), c.error);
    }
  }
  EXPECT_EQ(pick_app({"Only Firefox"}, "FIRE").value(), 0u);
}

TEST(PickApp, RefusalWritesTheOpenAppsNamesEscaped) {
  struct Case {
    std::string name;
    std::vector<std::string> names;
    std::string error;
  } cases[] = {
      {"a line break that would start a line of its own",
       {"Evil\nbutton \"OK\" @s1:e1", "Web"},
       "No open app is called `Mail`. Open apps: Evil\\nbutton \\\"OK\\\" @s1:e1, Web."},
      {"a CR LF pair and the other line separators",
       {"a\r\nb", "c\u2028d\x0B" "e"},
       "No open app is called `Mail`. Open apps: a\\nb, c\\nd\\ne."},
      {"a backslash", {"back\\slash"}, "No open app is called `Mail`. Open apps: back\\\\slash."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto picked = pick_app(c.names, " Mail ");
    ASSERT_FALSE(picked);
    EXPECT_EQ(picked.error(), c.error);
  }
}

TEST(GatherText, ThreeDistinctTextsInPreOrderNamesBeforeValues) {
  struct Case {
    std::string what;
    std::vector<UiNode> nodes;
    std::vector<std::string> texts;
  } cases[] = {
      {"duplicates once", {node("text", "OK"), node("text", "OK"), node("text", "Save")}, {"OK", "Save"}},
      {"value when unnamed", {control("textfield", "", "typed"), node("text", "Name")}, {"typed", "Name"}},
      {"children after their parent",
       {node("group", "A", {node("text", "B"), node("text", "C")}), node("text", "D")},
       {"A", "B", "C"}},
      {"nothing", {node("group", "")}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> out;
    gather_text(c.nodes, out);
    EXPECT_EQ(out, c.texts);
  }
}

TEST(SettleControl, NamesFromBelowAndKeepsStructureOnlyAroundControls) {
  UiNode button = node("button", "", {node("text", "OK"), node("text", "OK"), node("text", "Save")}, true);
  settle_control(button);
  EXPECT_EQ(button.name, "OK, Save");
  EXPECT_TRUE(button.children.empty());

  UiNode named = node("button", "Go", {node("text", "Inner")}, true);
  settle_control(named);
  EXPECT_EQ(named.name, "Go");
  EXPECT_TRUE(named.children.empty());

  UiNode holder = node("menu", "", {node("group", "", {control("menuitem", "Open")})}, true);
  settle_control(holder);
  EXPECT_EQ(holder.name, "Open");
  EXPECT_EQ(holder.children.size(), 1u);

  UiNode empty = node("button", "", {node("image", "")}, true);
  settle_control(empty);
  EXPECT_EQ(empty.name, "");
  EXPECT_TRUE(empty.children.empty());

  UiNode plain = node("group", "", {node("text", "Kept")});
  settle_control(plain);
  EXPECT_EQ(plain.name, "");
  EXPECT_EQ(plain.children.size(), 1u);
}

}  // namespace
}  // namespace computer_tree
