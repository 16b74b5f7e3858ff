// The walk's bounds and the listing's deviations from a plain walk: the
// table cap, the depth limit, the deadline, frozen applications, our own
// WebKit processes and a restarted accessibility bus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "computer/atspi.hpp"
#include "computer/testing/atspi_desk.hpp"
#include "computer/testing/atspi_standin.hpp"

namespace computer_linux_atspi {
namespace {

using computer_testing::Behaviour;
using computer_testing::Obj;
using computer_testing::root_path;
using computer_testing::Standin;
using computer_testing::since;
using Clock = std::chrono::steady_clock;

void expect_ids_in_walk_order(const std::vector<computer_tree::UiNode>& nodes, std::uint64_t& next) {
  for (const auto& node : nodes) {
    EXPECT_EQ(node.id, next);
    ++next;
    expect_ids_in_walk_order(node.children, next);
  }
}

// For the tests of the cap and the depth, not the clock: load can hold an
// answer past the call limit, which would cut a subtree short.
constexpr Limits unhurried{.call = std::chrono::seconds(10), .walk = std::chrono::seconds(60)};

class WalkTest : public ::testing::Test {
 protected:
  Standin standin;
  computer_testing::Desk ours;
  Atspi reader{false, ours.hooks()};
  void SetUp() override { standin.serve_bus(); }
};

TEST_F(WalkTest, AWindowOfMoreThan3000ObjectsIsCutAndASecondWindowAddsItsOwnNode) {
  Atspi reader(false, ours.hooks(), unhurried);
  auto app = standin.app("Big");
  app->edit([](auto& objects) {
    auto& window = objects["/w"];
    for (int i = 0; i < 3100; ++i) {
      std::string path = "/b" + std::to_string(i);
      window.children.push_back({"", path});
      Obj button;
      button.role = "push button";
      button.name = "B" + std::to_string(i);
      objects[path] = button;
    }
    Obj second;
    second.name = "Second";
    second.children.push_back({"", "/b0"});
    objects["/w2"] = second;
    objects[root_path].children.push_back({"", "/w2"});
  });
  standin.list({app.get()});
  auto tree = reader.tree(std::nullopt);
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_TRUE(tree->truncated);
  ASSERT_EQ(tree->nodes.size(), 2u);
  EXPECT_EQ(tree->nodes[0].children.size(), 2999u);
  EXPECT_TRUE(tree->nodes[1].children.empty());
  EXPECT_EQ(reader.elements().size(), 3001u);
  EXPECT_EQ(tree->nodes[1].id, 3000u);
}

TEST_F(WalkTest, AChain45DeepEndsAtDepth40WithoutTruncation) {
  Atspi reader(false, ours.hooks(), unhurried);
  auto app = standin.app("Deep");
  std::string parent = "/w";
  for (int i = 0; i < 45; ++i) {
    Obj panel;
    panel.role = "panel";
    parent = app->add(parent, panel);
  }
  standin.list({app.get()});
  auto tree = reader.tree(std::nullopt);
  ASSERT_TRUE(tree);
  EXPECT_FALSE(tree->truncated);
  const computer_tree::UiNode* node = &tree->nodes.at(0);
  int depth = 0;
  while (!node->children.empty()) {
    node = &node->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, 40);
  EXPECT_EQ(reader.elements().size(), 41u);
  // The node at depth 40 was never asked for its children.
  for (const auto& call : app->calls()) EXPECT_NE(call, "/o40 GetChildren");
}

TEST_F(WalkTest, ASlowApplicationPassesTheDeadlineAndKeepsWhatWasWalked) {
  // Only the buttons, which are leaves, answer late. A late answer that load
  // pushes past the call limit then loses nothing below it, and each button
  // still costs the walk at least the delay: nine fit before the deadline at
  // most, so the chain is cut whatever the machine's speed.
  constexpr auto delay = std::chrono::milliseconds(500);
  auto app = standin.app("Slow");
  std::string parent = "/w";
  std::string last_button;
  for (int i = 0; i < 12; ++i) {
    Obj button;
    button.role = "push button";
    button.name = "B" + std::to_string(i);
    button.behaviour["GetChildren"] = Behaviour::late(delay);
    Obj panel;
    panel.role = "panel";
    panel.name = "P" + std::to_string(i);
    last_button = app->add(parent, button);
    parent = app->add(parent, panel);
  }
  standin.list({app.get()});
  auto start = Clock::now();
  auto tree = reader.tree(std::nullopt);
  auto took = since(start);
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_TRUE(tree->truncated);
  // The node under way at the deadline finishes its own calls.
  EXPECT_LT(took, std::chrono::milliseconds(4000 + 5 * 700));
  ASSERT_EQ(tree->nodes.size(), 1u);
  EXPECT_FALSE(tree->nodes[0].children.empty());
  std::uint64_t next = 0;
  expect_ids_in_walk_order(tree->nodes, next);
  EXPECT_EQ(next, reader.elements().size());

  // The table holds every object whose children were asked for, in the order
  // asked; the objects past the deadline were asked nothing.
  std::vector<std::string> asked;
  for (const auto& call : app->calls()) {
    const auto space = call.find(' ');
    const auto path = call.substr(0, space);
    EXPECT_NE(path, last_button) << call;
    if (call.substr(space + 1) == "GetChildren" && path != root_path) asked.push_back(path);
  }
  std::vector<std::string> numbered;
  for (const auto& element : reader.elements()) numbered.push_back(element.path);
  EXPECT_EQ(numbered, asked);
}

TEST_F(WalkTest, AFailedSnapshotKeepsTheLastRefs) {
  auto app = standin.app("Editor");
  Obj button;
  button.role = "push button";
  button.name = "OK";
  app->add("/w", button);
  standin.list({app.get()});
  ASSERT_TRUE(reader.tree(std::nullopt));
  auto pid = reader.pid();
  ASSERT_TRUE(pid);

  auto missing = reader.tree("Browser");
  EXPECT_EQ(missing.error(), "No open app is called `Browser`. Open apps: Editor.");
  EXPECT_EQ(reader.elements().size(), 2u);
  EXPECT_TRUE(reader.element(1));

  standin.list({});
  EXPECT_EQ(reader.tree(std::nullopt).error(), no_apps_text);
  EXPECT_TRUE(reader.element(1));
  EXPECT_EQ(reader.pid(), pid);
}

TEST_F(WalkTest, AWindowWithoutStateYieldsNothingAndTheSnapshotSucceeds) {
  auto app = standin.app("Editor");
  Obj tip;
  tip.role = "tool tip";
  Obj inside;
  inside.role = "push button";
  auto tip_path = app->add("/w", tip);
  app->add(tip_path, inside);
  standin.list({app.get()});
  auto tree = reader.tree(std::nullopt);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(tree->nodes.at(0).children.empty());
  EXPECT_EQ(reader.elements().size(), 1u);

  // Listed while showing, then refused to the walk's own state question.
  auto refused = Behaviour::error();
  refused.normal_first = 1;
  app->edit([&](auto& objects) { objects["/w"].behaviour["GetState"] = refused; });
  auto bare = reader.tree(std::nullopt);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_TRUE(bare->nodes.empty());
  EXPECT_EQ(bare->app, "Editor");
}

TEST_F(WalkTest, AnUnnamedButtonTakesTheTextsBelowIt) {
  auto app = standin.app("Editor");
  Obj button;
  button.role = "push button";
  auto button_path = app->add("/w", button);
  for (const char* text : {"OK", "OK", "Save"}) {
    Obj label;
    label.role = "label";
    label.name = text;
    app->add(button_path, label);
  }
  standin.list({app.get()});
  auto tree = reader.tree(std::nullopt);
  ASSERT_TRUE(tree);
  const auto& node = tree->nodes.at(0).children.at(0);
  EXPECT_EQ(node.name, "OK, Save");
  EXPECT_TRUE(node.children.empty());
  // The dropped children keep their numbers in the table.
  EXPECT_EQ(reader.elements().size(), 5u);
}

TEST_F(WalkTest, TwelveFrozenApplicationsCannotStallTheListing) {
  auto good = standin.app("Good");
  std::vector<std::unique_ptr<computer_testing::StandinApp>> frozen;
  std::vector<const computer_testing::StandinApp*> listed{good.get()};
  for (int i = 0; i < 12; ++i) {
    frozen.push_back(standin.app("Frozen " + std::to_string(i)));
    frozen.back()->at(root_path).behaviour["GetChildren"] = Behaviour::hang();
    listed.push_back(frozen.back().get());
  }
  standin.list(listed);
  auto start = Clock::now();
  auto tree = reader.tree(std::nullopt);
  auto took = since(start);
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->app, "Good");
  EXPECT_TRUE(tree->other_apps.empty());
  EXPECT_LT(took, std::chrono::milliseconds(4000 + 900));
  for (const auto& app : frozen) {
    for (const auto& call : app->calls()) EXPECT_EQ(call, root_path + " GetChildren");
  }
}

TEST_F(WalkTest, OurOwnWebContentIsNotListedButAProgramStartedThroughAShellIs) {
  const auto helper = std::filesystem::path(ATSPI_STANDIN_APP);
  const auto directory = std::filesystem::path(standin.directory());
  const auto webkit = directory / "WebKitWebProcess";
  const auto sandbox = directory / "bwrap";
  std::filesystem::copy_file(helper, webkit);
  std::filesystem::copy_file("/bin/sh", sandbox);
  ours.ours.insert(static_cast<std::uint32_t>(::getpid()));

  computer_testing::Child web({webkit.string(), standin.a11y_address(), "Web Content"});
  computer_testing::Child sandboxed(
      {sandbox.string(), "-c", "\"$0\" \"$1\" \"$2\"; true", webkit.string(), standin.a11y_address(), "Sandboxed"});
  computer_testing::Child shell(
      {"/bin/sh", "-c", "\"$0\" \"$1\" \"$2\"; true", webkit.string(), standin.a11y_address(), "Terminal App"});
  computer_testing::Child plain({helper.string(), standin.a11y_address(), "Plain"});
  standin.list_refs({{web.first_line(), root_path},
                     {sandboxed.first_line(), root_path},
                     {shell.first_line(), root_path},
                     {plain.first_line(), root_path}});
  ASSERT_TRUE(reader.tree(std::nullopt));  // connects
  auto listing = reader.apps();
  std::vector<std::string> names;
  for (const auto& [app, name] : listing) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Terminal App", "Plain"}));
}

TEST_F(WalkTest, OurOwnProcessAndOneThatCannotBeToldAreNotListed) {
  const std::string helper = ATSPI_STANDIN_APP;
  computer_testing::Child mine({helper, standin.a11y_address(), "Mine"});
  computer_testing::Child unknown({helper, standin.a11y_address(), "Unknown"});
  computer_testing::Child other({helper, standin.a11y_address(), "Other"});
  ours.ours.insert(static_cast<std::uint32_t>(mine.pid()));
  ours.unknown.insert(static_cast<std::uint32_t>(unknown.pid()));
  standin.list_refs({{mine.first_line(), root_path}, {unknown.first_line(), root_path}, {other.first_line(), root_path}});
  auto tree = reader.tree(std::nullopt);
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->app, "Other");
  EXPECT_TRUE(tree->other_apps.empty());
  EXPECT_EQ(reader.pid(), static_cast<std::uint32_t>(other.pid()));
}

TEST_F(WalkTest, ARestartedBusIsFoundAgain) {
  auto app = standin.app("Before");
  standin.list({app.get()});
  ASSERT_TRUE(reader.tree(std::nullopt));
  ASSERT_TRUE(reader.element(0));

  app.reset();
  standin.restart_a11y();
  EXPECT_EQ(reader.element(0).error(), gone_text);
  auto after = standin.app("After");
  standin.list({after.get()});
  // The reader notices the closed connection as GDBus does, on its own
  // thread; until then a snapshot finds nothing on the old bus.
  Result<computer_tree::UiTree> tree = tl::unexpected(std::string());
  for (auto start = Clock::now(); since(start) < std::chrono::seconds(10);) {
    tree = reader.tree(std::nullopt);
    if (tree) break;
    EXPECT_EQ(tree.error(), no_apps_text);
    EXPECT_EQ(reader.element(0).error(), gone_text);
  }
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->app, "After");
}

}  // namespace
}  // namespace computer_linux_atspi
