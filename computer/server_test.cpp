#include "computer/server.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace computer_use {
namespace {

using computer_input::EncodedShot;
using computer_input::Point;
using computer_tree::UiNode;
using computer_tree::UiTree;
using Log = std::vector<std::string>;

// Scripted accessibility reader: hands out the queued trees in order and
// writes every call into the shared log.
struct FakeReader {
  std::shared_ptr<Log> log;
  std::deque<Result<UiTree>> trees;
  Result<bool> focus_answer = false;

  Result<UiTree> tree(const std::optional<std::string>& app) {
    log->push_back("tree(" + app.value_or("-") + ")");
    if (trees.empty()) return tl::unexpected(std::string("no tree scripted"));
    auto next = trees.front();
    trees.pop_front();
    return next;
  }
  Result<bool> focus(std::uint64_t id) {
    log->push_back(fmt::format("focus({})", id));
    return focus_answer;
  }
};

// Scripted back end: each operation is logged, and fails with the text in
// `failures` under its name when there is one.
struct FakeDesktop {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  FakeReader reader{log, {}, false};
  std::map<std::string, std::string> failures;
  Result<bool> press_answer = true;
  Point located{10, 20};
  EncodedShot shot{"QUJD", 1280, 720, 2560, 1440};

  FakeReader& atspi() { return reader; }

  Result<void> outcome(const std::string& op, std::string entry) {
    log->push_back(std::move(entry));
    if (auto failure = failures.find(op); failure != failures.end()) return tl::unexpected(failure->second);
    return {};
  }
  Result<void> check_stop() {
    if (auto failure = failures.find("check_stop"); failure != failures.end()) return tl::unexpected(failure->second);
    return {};
  }
  Result<void> press_keys(std::string_view keys) { return outcome("press_keys", fmt::format("press_keys({})", keys)); }
  Result<EncodedShot> screenshot() {
    if (auto done = outcome("screenshot", "screenshot"); !done) return tl::unexpected(done.error());
    return shot;
  }
  Result<void> drag(std::int32_t x, std::int32_t y, std::int32_t to_x, std::int32_t to_y) {
    return outcome("drag", fmt::format("drag({},{},{},{})", x, y, to_x, to_y));
  }
  Result<void> click(std::int32_t x, std::int32_t y, std::string_view button, bool twice) {
    return outcome("click", fmt::format("click({},{},{},{})", x, y, button, twice ? "double" : "single"));
  }
  Result<void> scroll(std::int32_t x, std::int32_t y, std::int32_t amount) {
    return outcome("scroll", fmt::format("scroll({},{},{})", x, y, amount));
  }
  Result<void> move_to(std::int32_t x, std::int32_t y) { return outcome("move_to", fmt::format("move_to({},{})", x, y)); }
  Result<void> type_text(std::string_view text) {
    return outcome("type_text", fmt::format("type_text({})", text.size() > 20 ? "<long>" : text));
  }
  Result<Point> ui_locate(std::uint64_t id) {
    if (auto done = outcome("ui_locate", fmt::format("ui_locate({})", id)); !done) return tl::unexpected(done.error());
    return located;
  }
  Result<bool> ui_press(std::uint64_t id) {
    if (auto done = outcome("ui_press", fmt::format("ui_press({})", id)); !done) return tl::unexpected(done.error());
    return press_answer;
  }
};

static_assert(computer_input::Desktop<FakeDesktop>);
static_assert(computer_input::HasReader<FakeDesktop>);

UiNode control(std::string role, std::string name, std::uint64_t id) {
  UiNode n;
  n.role = std::move(role);
  n.name = std::move(name);
  n.control = true;
  n.id = id;
  return n;
}

// An editor window with three controls: refs e1 (window) to e4.
UiTree editor(std::string app = "Editor") {
  UiNode window;
  window.role = "window";
  window.name = "Doc";
  window.id = 1;
  window.children = {control("button", "Save", 2), control("textfield", "Body", 3), control("button", "Quit", 4)};
  return UiTree{std::move(app), {}, {window}, false};
}

Json args(const std::string& text) { return Json::parse(text); }

std::string text_of(const Json& result) { return result["content"][0]["text"].get<std::string>(); }

struct Fixture {
  Server<FakeDesktop> server{FakeDesktop{}, false, [this](std::chrono::milliseconds time) {
                               log().push_back(fmt::format("pause({})", time.count()));
                             }};
  Log& log() { return *server.desktop.log; }
  void queue(Result<UiTree> tree) { server.desktop.reader.trees.push_back(std::move(tree)); }
  Json call(const std::string& name, const std::string& arguments = "null") {
    return server.call(name, args(arguments));
  }
  // Takes a snapshot of the editor and forgets the calls that made it.
  void snapshot() {
    queue(editor());
    auto result = call("snapshot");
    ASSERT_FALSE(result["isError"].get<bool>()) << text_of(result);
    log().clear();
  }
  void screenshot() {
    auto result = call("screenshot");
    ASSERT_FALSE(result.contains("isError")) << text_of(result);
    log().clear();
  }
};

TEST(StepModel, PointMappingAndRounding) {
  struct Case {
    std::string name;
    EncodedShot shot;
    std::string arguments;
    std::string action;  // the back end's call, or the failure text
  } cases[] = {
      {"scaled and rounded", {"", 1280, 720, 2560, 1440}, R"({"x":100,"y":50.5})", "click(200,101,left,single)"},
      {"origin", {"", 1280, 720, 2560, 1440}, R"({"x":0,"y":0})", "click(0,0,left,single)"},
      {"last pixel", {"", 1280, 720, 2560, 1440}, R"({"x":1279.9,"y":719})", "click(2560,1438,left,single)"},
      {"halves away from zero", {"", 2, 2, 3, 3}, R"({"x":1,"y":0.5})", "click(2,1,left,single)"},
      {"below a half", {"", 1366, 768, 1366, 768}, R"({"x":3.49,"y":3.5})", "click(3,4,left,single)"},
      {"saturated", {"", 1, 1, 4294967295u, 1}, R"({"x":0.9,"y":0})", "click(2147483647,0,left,single)"},
      {"x at the width", {"", 1280, 720, 2560, 1440}, R"({"x":1280,"y":0})",
       "(1280, 0) is outside the 1280x720 screenshot."},
      {"negative", {"", 1280, 720, 2560, 1440}, R"({"x":-0.5,"y":3})",
       "(-0.5, 3) is outside the 1280x720 screenshot."},
      {"y too large", {"", 800, 600, 800, 600}, R"({"x":1,"y":600.25})",
       "(1, 600.25) is outside the 800x600 screenshot."},
      {"x not a number", {"", 800, 600, 800, 600}, R"({"x":"1","y":"2"})", "`x` must be a number."},
      {"y missing", {"", 800, 600, 800, 600}, R"({"x":1})", "`y` must be a number."},
      {"no arguments", {"", 800, 600, 800, 600}, "null", "`x` must be a number."},
      {"right double click", {"", 800, 600, 800, 600}, R"({"x":1,"y":2,"button":"Right","double":true})",
       "click(1,2,Right,double)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.server.desktop.shot = c.shot;
    f.screenshot();
    auto step = f.server.step("click", args(c.arguments));
    if (c.action.starts_with("click(")) {
      ASSERT_TRUE(step) << step.error();
      EXPECT_EQ(step->message, "Clicked.");
      EXPECT_EQ(f.log(), Log{c.action});
    } else {
      ASSERT_FALSE(step);
      EXPECT_EQ(step.error(), c.action);
      EXPECT_TRUE(f.log().empty());
    }
  }
}

TEST(StepModel, PointActions) {
  struct Case {
    std::string tool;
    std::string arguments;
    std::string message;
    Log log;
  } cases[] = {
      {"move_mouse", R"({"x":10,"y":20})", "Moved.", {"move_to(20,40)"}},
      {"drag", R"({"x":10,"y":20,"to_x":30,"to_y":40})", "Dragged.", {"drag(20,40,60,80)"}},
      {"drag", R"({"x":10,"y":20,"to_x":3000,"to_y":40})", "(3000, 40) is outside the 1280x720 screenshot.", {}},
      {"drag", R"({"x":10,"y":20,"to_y":40})", "`to_x` must be a number.", {}},
      {"scroll", R"({"x":10,"y":20})", "Scrolled.", {"scroll(20,40,3)"}},
      {"type_text", R"({"text":"hello"})", "Typed.", {"type_text(hello)"}},
      {"type_text", R"({"text":5})", "`text` must be a string.", {}},
      {"press_keys", R"({"keys":"ctrl+s"})", "Pressed.", {"press_keys(ctrl+s)"}},
      {"press_keys", R"({"keys":["ctrl","s"]})", "`keys` must be a string.", {}},
      {"fly", R"({"x":1})", "Unknown tool `fly`.", {}},
      {"", "null", "Unknown tool ``.", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments);
    Fixture f;
    f.screenshot();
    auto step = f.server.step(c.tool, args(c.arguments));
    EXPECT_EQ(step ? step->message : step.error(), c.message);
    EXPECT_EQ(f.log(), c.log);
  }
}

TEST(StepModel, CoordinatesNeedAScreenshot) {
  for (std::string tool : {"click", "move_mouse", "drag", "scroll"}) {
    SCOPED_TRACE(tool);
    Fixture f;
    f.snapshot();  // a snapshot is no reference for coordinates
    EXPECT_EQ(f.server.step(tool, args(R"({"x":1,"y":1,"to_x":2,"to_y":2})")).error(),
              "Take a screenshot first, so coordinates have a reference.");
  }
}

TEST(StepModel, ScrollAmounts) {
  struct Case {
    std::string amount;
    int notches;
  } cases[] = {
      {"500", 50},   {"-80", -50}, {"2.0", 3},  {"null", 3}, {"\"7\"", 3}, {"7", 7}, {"0", 0},
      {"-50", -50},  {"18446744073709551615", 3}, {"9223372036854775807", 50}, {"-9223372036854775808", -50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    Fixture f;
    f.snapshot();
    auto step = f.server.step("scroll", args(R"({"ref":"@s1:e2","amount":)" + c.amount + "}"));
    ASSERT_TRUE(step) << step.error();
    EXPECT_EQ(step->message, "Scrolled button \"Save\".");
    EXPECT_EQ(f.log(), (Log{"ui_locate(2)", fmt::format("scroll(10,20,{})", c.notches)}));
  }
}

TEST(StepModel, RefsStaleAndCurrent) {
  struct Case {
    std::string name;
    std::string tool;
    std::string arguments;
    std::string outcome;
  } cases[] = {
      {"current ref", "click", R"({"ref":"@s2:e2"})", "Clicked button \"Save\"."},
      {"blanks around a current ref", "click", R"({"ref":" @s2:e4\n"})", "Clicked button \"Quit\"."},
      {"older snapshot", "click", R"({"ref":"@s1:e2"})",
       "@s1:e2 is from an older snapshot. Use the refs in the latest one, or take a new snapshot."},
      {"older snapshot quoted as sent", "click", R"({"ref":" @s+1:e2"})",
       " @s+1:e2 is from an older snapshot. Use the refs in the latest one, or take a new snapshot."},
      {"newer snapshot", "scroll", R"({"ref":"@s3:e1"})",
       "@s3:e1 is from an older snapshot. Use the refs in the latest one, or take a new snapshot."},
      {"beyond the refs", "click", R"({"ref":"@s2:e5"})", "@s2:e5 is not in the latest snapshot."},
      {"element zero", "click", R"({"ref":"@s2:e0"})",
       "`@s2:e0` is not a ref. Refs look like @s3:e8 and come from `snapshot`."},
      {"not a ref", "click", R"({"ref":"e2"})", "`e2` is not a ref. Refs look like @s3:e8 and come from `snapshot`."},
      {"a ref that is not a string is no ref", "click", R"({"ref":2})",
       "Take a screenshot first, so coordinates have a reference."},
      {"tool without refs", "move_mouse", R"({"ref":"@s2:e2"})", "`move_mouse` does not take a ref."},
      {"press_keys takes no ref", "press_keys", R"({"ref":"@s2:e2","keys":"a"})", "`press_keys` does not take a ref."},
      {"no tool with a current ref", "fly", R"({"ref":"@s2:e2"})", "`fly` does not take a ref."},
      {"no tool with a stale ref", "fly", R"({"ref":"@s1:e2"})",
       "@s1:e2 is from an older snapshot. Use the refs in the latest one, or take a new snapshot."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.snapshot();
    f.snapshot();
    auto step = f.server.step(c.tool, args(c.arguments));
    EXPECT_EQ(step ? step->message : step.error(), c.outcome);
    if (step) {
      EXPECT_EQ(step->look, Look::snapshot("Editor"));
    }
  }
}

TEST(StepModel, NoSnapshotMeansEveryRefIsOld) {
  Fixture f;
  EXPECT_EQ(f.server.step("click", args(R"({"ref":"@s0:e1"})")).error(),
            "@s0:e1 is from an older snapshot. Use the refs in the latest one, or take a new snapshot.");
}

TEST(StepModel, RefClicks) {
  struct Case {
    std::string name;
    std::string arguments;
    Result<bool> press;
    std::string locate_failure;
    std::string outcome;
    Log log;
  } cases[] = {
      {"pressed by its own action", R"({"ref":"@s1:e2"})", true, "", "Clicked button \"Save\".", {"ui_press(2)"}},
      {"nothing to press", R"({"ref":"@s1:e2","button":"left","double":false})", false, "",
       "Clicked button \"Save\".", {"ui_press(2)", "ui_locate(2)", "click(10,20,left,single)"}},
      {"press fails", R"({"ref":"@s1:e2"})", tl::unexpected(std::string("That element is gone.")), "",
       "That element is gone.", {"ui_press(2)"}},
      {"right button", R"({"ref":"@s1:e3","button":"right"})", true, "", "Clicked textfield \"Body\".",
       {"ui_locate(3)", "click(10,20,right,single)"}},
      {"double click", R"({"ref":"@s1:e3","double":true})", true, "", "Clicked textfield \"Body\".",
       {"ui_locate(3)", "click(10,20,left,double)"}},
      {"a button that is not a string", R"({"ref":"@s1:e2","button":1,"double":"yes"})", true, "",
       "Clicked button \"Save\".", {"ui_press(2)"}},
      {"cannot be located", R"({"ref":"@s1:e2","button":"middle"})", true, "Under Wayland this control can't.",
       "Under Wayland this control can't.", {"ui_locate(2)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.snapshot();
    f.server.desktop.press_answer = c.press;
    if (!c.locate_failure.empty()) f.server.desktop.failures["ui_locate"] = c.locate_failure;
    auto step = f.server.step("click", args(c.arguments));
    EXPECT_EQ(step ? step->message : step.error(), c.outcome);
    EXPECT_EQ(f.log(), c.log);
  }
}

TEST(StepModel, RefTyping) {
  struct Case {
    std::string name;
    Result<bool> focus;
    std::string outcome;
    Log log;
  } cases[] = {
      {"the element takes the focus", true, "Typed into textfield \"Body\".",
       {"focus(3)", "pause(150)", "type_text(hi)"}},
      {"the element is clicked", false, "Typed into textfield \"Body\".",
       {"focus(3)", "ui_locate(3)", "click(10,20,left,single)", "pause(150)", "type_text(hi)"}},
      {"the focus call fails", tl::unexpected(std::string("That element is gone. Take a new snapshot and use its refs.")),
       "That element is gone. Take a new snapshot and use its refs.", {"focus(3)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.snapshot();
    f.server.desktop.reader.focus_answer = c.focus;
    auto step = f.server.step("type_text", args(R"({"ref":"@s1:e3","text":"hi"})"));
    EXPECT_EQ(step ? step->message : step.error(), c.outcome);
    EXPECT_EQ(f.log(), c.log);
  }
}

TEST(StepModel, TypingLimits) {
  std::string accented_2000;
  for (int i = 0; i < 2000; ++i) accented_2000 += "\u00e9";
  struct Case {
    std::string name;
    Json arguments;
    std::string outcome;
    Log log;
  } cases[] = {
      {"2000 characters of two bytes each", Json{{"text", accented_2000}}, "Typed.", {"type_text(<long>)"}},
      {"2001 characters", Json{{"text", accented_2000 + "x"}}, "Type at most 2000 characters at a time.", {}},
      {"2001 characters into a ref", Json{{"text", accented_2000 + "x"}, {"ref", "@s1:e3"}},
       "Type at most 2000 characters at a time.", {}},
      {"empty text", Json{{"text", ""}}, "Typed.", {"type_text()"}},
      {"missing text", Json::object(), "`text` must be a string.", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.snapshot();
    auto step = f.server.step("type_text", c.arguments);
    EXPECT_EQ(step ? step->message : step.error(), c.outcome);
    EXPECT_EQ(f.log(), c.log);
  }
}

TEST(StepModel, TheStopCheckComesFirst) {
  for (std::string tool : {"click", "press_keys", "fly", ""}) {
    SCOPED_TRACE(tool);
    Fixture f;
    f.server.desktop.failures["check_stop"] = "Stopped: the user moved the mouse to the top-left corner.";
    auto result = f.call(tool, R"({"ref":"@s9:e9"})");
    EXPECT_EQ(text_of(result), "Stopped: the user moved the mouse to the top-left corner.");
    EXPECT_TRUE(result["isError"].get<bool>());
    EXPECT_TRUE(f.log().empty());
  }
}

TEST(ToolCalls, LookAfterAnAction) {
  struct Case {
    std::string name;
    bool snapshot_last;  // else a screenshot was the last look
    std::string tool;
    std::string arguments;
    std::string text;
    Log log;
  } cases[] = {
      {"ref click: the same app again", true, "click", R"({"ref":"@s1:e2"})",
       "Clicked button \"Save\".\nEditor (snapshot s2, 4 refs)",
       {"ui_press(2)", "pause(450)", "tree(Editor)"}},
      {"keys after a snapshot: the frontmost app", true, "press_keys", R"({"keys":"enter"})",
       "Pressed.\nEditor (snapshot s2, 4 refs)", {"press_keys(enter)", "pause(450)", "tree(-)"}},
      {"keys after a screenshot: a screenshot", false, "press_keys", R"({"keys":"enter"})",
       "Pressed. Screenshot is 1280x720.", {"press_keys(enter)", "pause(450)", "screenshot"}},
      {"typing after a snapshot", true, "type_text", R"({"text":"a"})", "Typed.\nEditor (snapshot s2, 4 refs)",
       {"type_text(a)", "pause(450)", "tree(-)"}},
      {"point click: a screenshot", false, "click", R"({"x":1,"y":1})", "Clicked. Screenshot is 1280x720.",
       {"click(2,2,left,single)", "pause(450)", "screenshot"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.screenshot();
    f.snapshot();
    if (!c.snapshot_last) f.screenshot();
    f.queue(editor());
    auto result = f.call(c.tool, c.arguments);
    EXPECT_TRUE(text_of(result).starts_with(c.text)) << text_of(result);
    EXPECT_EQ(result.value("isError", false), false);
    EXPECT_EQ(f.log(), c.log);
  }
}

TEST(ToolCalls, AFailedLookAfterAnActionIsNoError) {
  Fixture f;
  f.snapshot();
  f.queue(tl::unexpected(std::string("No app describes itself.")));
  auto result = f.call("click", R"({"ref":"@s1:e2"})");
  EXPECT_EQ(text_of(result), "Clicked button \"Save\". Reading the app afterwards failed: No app describes itself.");
  EXPECT_FALSE(result["isError"].get<bool>());
  // Nothing was read, so the refs of snapshot 1 still hold.
  EXPECT_EQ(f.server.last_snapshot, 1u);
  EXPECT_TRUE(f.server.step("click", args(R"({"ref":"@s1:e4"})")));
}

TEST(ToolCalls, SnapshotTool) {
  Fixture f;
  f.queue(editor());
  auto first = f.call("snapshot", R"({"app":"Editor","all":"yes","root":5})");
  EXPECT_EQ(text_of(first),
            "Editor (snapshot s1, 4 refs)\nwindow \"Doc\" @s1:e1\n  button \"Save\" @s1:e2\n"
            "  textfield \"Body\" @s1:e3\n  button \"Quit\" @s1:e4");
  EXPECT_FALSE(first["isError"].get<bool>());
  EXPECT_EQ(f.log(), Log{"tree(Editor)"});
  EXPECT_TRUE(f.server.looked_snapshot);

  struct Case {
    std::string arguments;
    std::string text;
    bool is_error;
  } views[] = {
      {R"({"root":"@s1:e3"})", "Editor (snapshot s1, 4 refs)\ntextfield \"Body\" @s1:e3", false},
      {R"({"root":"@s1:e1","all":true})",
       "Editor (snapshot s1, 4 refs)\nwindow \"Doc\" @s1:e1\n  button \"Save\" @s1:e2\n"
       "  textfield \"Body\" @s1:e3\n  button \"Quit\" @s1:e4",
       false},
      {R"({"root":"@s1:e9"})", "@s1:e9 is not in the latest snapshot.", true},
      {R"({"root":"@s0:e1"})", "@s0:e1 is from an older snapshot. Use the refs in the latest one, or take a new snapshot.",
       true},
      {R"({"root":"nine"})", "`nine` is not a ref. Refs look like @s3:e8 and come from `snapshot`.", true},
  };
  f.log().clear();
  f.server.looked_snapshot = false;
  for (const auto& c : views) {
    SCOPED_TRACE(c.arguments);
    auto result = f.call("snapshot", c.arguments);
    EXPECT_EQ(text_of(result), c.text);
    EXPECT_EQ(result["isError"].get<bool>(), c.is_error);
  }
  // The views read nothing and changed nothing.
  EXPECT_TRUE(f.log().empty());
  EXPECT_EQ(f.server.last_snapshot, 1u);
  EXPECT_FALSE(f.server.looked_snapshot);
  EXPECT_TRUE(f.server.step("click", args(R"({"ref":"@s1:e4"})")));
}

TEST(ToolCalls, ARootBeforeAnySnapshotIsOld) {
  Fixture f;
  auto result = f.call("snapshot", R"({"root":"@s1:e2"})");
  EXPECT_EQ(text_of(result), "@s1:e2 is from an older snapshot. Use the refs in the latest one, or take a new snapshot.");
  EXPECT_TRUE(result["isError"].get<bool>());
}

TEST(ToolCalls, AFailedReadChangesNothing) {
  Fixture f;
  f.snapshot();
  f.queue(tl::unexpected(std::string("No open app is called `Mail`. Open apps: Editor.")));
  auto result = f.call("snapshot", R"({"app":"Mail"})");
  EXPECT_EQ(text_of(result), "No open app is called `Mail`. Open apps: Editor.");
  EXPECT_TRUE(result["isError"].get<bool>());
  EXPECT_EQ(f.server.last_snapshot, 1u);
  EXPECT_TRUE(f.server.step("click", args(R"({"ref":"@s1:e2"})")));
}

TEST(ToolCalls, SnapshotNumbersWrap) {
  Fixture f;
  f.server.last_snapshot = 4294967295u;
  f.snapshot();
  EXPECT_EQ(f.server.last_snapshot, 0u);
  EXPECT_EQ(f.server.step("click", args(R"({"ref":"@s0:e2"})"))->message, "Clicked button \"Save\".");
  EXPECT_EQ(f.server.step("click", args(R"({"ref":"@s4294967295:e2"})")).error(),
            "@s4294967295:e2 is from an older snapshot. Use the refs in the latest one, or take a new snapshot.");
}

TEST(ToolCalls, ScreenshotKeepsTheGeometry) {
  Fixture f;
  f.snapshot();
  auto result = f.call("screenshot", R"({"ignored":1})");
  EXPECT_EQ(platform::json::dump(result),
            R"({"content":[{"text":"Captured. Screenshot is 1280x720.","type":"text"},)"
            R"({"data":"QUJD","mimeType":"image/jpeg","type":"image"}]})");
  ASSERT_TRUE(f.server.shot);
  EXPECT_EQ(f.server.shot->screen_w, 2560u);
  EXPECT_FALSE(f.server.looked_snapshot);

  f.server.desktop.failures["screenshot"] = "Unsupported screen format: depth 16 at 16 bits per pixel.";
  auto failed = f.call("screenshot");
  EXPECT_EQ(text_of(failed), "Unsupported screen format: depth 16 at 16 bits per pixel.");
  EXPECT_TRUE(failed["isError"].get<bool>());
  EXPECT_EQ(f.server.shot->w, 1280u);
}

TEST(ToolCalls, WaitTimes) {
  struct Case {
    std::string arguments;
    Log log;
  } cases[] = {
      {R"({"ms":50000})", {"pause(10000)", "screenshot"}},
      {R"({"ms":60000})", {"pause(10000)", "screenshot"}},
      {R"({"ms":-5})", {"pause(1000)", "screenshot"}},
      {R"({"ms":2.5})", {"pause(1000)", "screenshot"}},
      {R"({"ms":"200"})", {"pause(1000)", "screenshot"}},
      {R"({"ms":0})", {"screenshot"}},
      {R"({"ms":250})", {"pause(250)", "screenshot"}},
      {"null", {"pause(1000)", "screenshot"}},
      {R"({"ms":18446744073709551615})", {"pause(10000)", "screenshot"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    Fixture f;
    auto result = f.call("wait", c.arguments);
    EXPECT_EQ(text_of(result), "Waited. Screenshot is 1280x720.");
    EXPECT_EQ(f.log(), c.log);
  }
}

TEST(ToolCalls, WaitLooksTheWayTheAgentLastLooked) {
  Fixture f;
  f.snapshot();
  f.queue(editor("Other"));
  auto result = f.call("wait", R"({"ms":5})");
  EXPECT_EQ(text_of(result).substr(0, 37), "Waited.\nOther (snapshot s2, 4 refs)\nw");
  EXPECT_FALSE(result["isError"].get<bool>());
  EXPECT_EQ(f.log(), (Log{"pause(5)", "tree(-)"}));
}

TEST(Batch, Validation) {
  std::string twenty_one = "[";
  for (int i = 0; i < 21; ++i) twenty_one += std::string(i ? "," : "") + R"({"tool":"press_keys","keys":"a"})";
  twenty_one += "]";
  struct Case {
    std::string name;
    std::string arguments;
    std::string text;
  } cases[] = {
      {"no steps", "null", "`steps` must be a list."},
      {"steps not a list", R"({"steps":{"tool":"click"}})", "`steps` must be a list."},
      {"empty list", R"({"steps":[]})", "Give 1 to 20 steps."},
      {"21 steps", R"({"steps":)" + twenty_one + "}", "Give 1 to 20 steps."},
      {"wrong tool at step 3",
       R"({"steps":[{"tool":"press_keys","keys":"a"},{"tool":"type_text","text":"b"},{"tool":"move_mouse","x":1,"y":1}]})",
       "Step 3: `tool` must be one of click, type_text, press_keys, scroll."},
      {"a step that is not an object", R"({"steps":["click"]})",
       "Step 1: `tool` must be one of click, type_text, press_keys, scroll."},
      {"a step without a tool", R"({"steps":[{"ref":"@s1:e2"}]})",
       "Step 1: `tool` must be one of click, type_text, press_keys, scroll."},
      {"coordinates at step 3",
       R"({"steps":[{"tool":"press_keys","keys":"a"},{"tool":"press_keys","keys":"b"},{"tool":"click","x":5,"y":5}]})",
       "Step 3: batch steps take refs, not coordinates."},
      {"only y", R"({"steps":[{"tool":"click","ref":"@s1:e2","y":0}]})",
       "Step 1: batch steps take refs, not coordinates."},
      {"stale ref at step 2", R"({"steps":[{"tool":"click","ref":"@s1:e2"},{"tool":"click","ref":"@s0:e2"}]})",
       "Step 2: @s0:e2 is from an older snapshot. Use the refs in the latest one, or take a new snapshot."},
      {"bad ref at step 1", R"({"steps":[{"tool":"scroll","ref":"@s1:e7"}]})",
       "Step 1: @s1:e7 is not in the latest snapshot."},
      {"click without a ref", R"({"steps":[{"tool":"click"}]})", "Step 1: `click` needs a ref."},
      {"scroll with a ref that is no string", R"({"steps":[{"tool":"press_keys","keys":"a"},{"tool":"scroll","ref":3}]})",
       "Step 2: `scroll` needs a ref."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.snapshot();
    auto result = f.call("batch", c.arguments);
    EXPECT_EQ(text_of(result), c.text);
    EXPECT_TRUE(result["isError"].get<bool>());
    EXPECT_TRUE(f.log().empty()) << "nothing may run";
  }
}

TEST(Batch, Runs) {
  struct Case {
    std::string name;
    std::string steps;
    std::map<std::string, std::string> failures;
    std::string text;
    bool is_error;
    Log log;
  } cases[] = {
      {"all steps",
       R"([{"tool":"click","ref":"@s1:e2"},{"tool":"type_text","ref":"@s1:e3","text":"hi","x":null},{"tool":"press_keys","keys":"enter"}])",
       {},
       "Clicked button \"Save\". Typed into textfield \"Body\". Pressed.\nEditor (snapshot s2, 4 refs)",
       false,
       {"ui_press(2)", "pause(120)", "focus(3)", "ui_locate(3)", "click(10,20,left,single)", "pause(150)",
        "type_text(hi)", "pause(120)", "press_keys(enter)", "pause(450)", "tree(Editor)"}},
      {"typing into the focused control", R"([{"tool":"type_text","text":"x"}])", {},
       "Typed.\nEditor (snapshot s2, 4 refs)", false, {"type_text(x)", "pause(450)", "tree(Editor)"}},
      {"step 1 fails",
       R"([{"tool":"press_keys","keys":"f13"},{"tool":"click","ref":"@s1:e2"}])",
       {{"press_keys", "Unknown key `f13`."}},
       "Step 1 failed and the steps after it were not run: Unknown key `f13`.",
       true,
       {"press_keys(f13)"}},
      {"step 3 of 4 fails",
       R"([{"tool":"click","ref":"@s1:e2"},{"tool":"scroll","ref":"@s1:e4","amount":-2},{"tool":"type_text","text":"x"},{"tool":"click","ref":"@s1:e3"}])",
       {{"type_text", "Refused: that is a Brivane window. Approvals must come from the user, not the agent."}},
       "Clicked button \"Save\". Scrolled button \"Quit\". Step 3 failed and the steps after it were not run: "
       "Refused: that is a Brivane window. Approvals must come from the user, not the agent.\nEditor (snapshot s2, 4 refs)",
       false,
       {"ui_press(2)", "pause(120)", "ui_locate(4)", "scroll(10,20,-2)", "pause(120)", "type_text(x)", "pause(450)",
        "tree(Editor)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.snapshot();
    f.server.desktop.failures = c.failures;
    f.queue(editor());
    auto result = f.call("batch", R"({"steps":)" + c.steps + "}");
    if (c.is_error) {
      EXPECT_EQ(text_of(result), c.text);
    } else {
      EXPECT_TRUE(text_of(result).starts_with(c.text)) << text_of(result);
    }
    EXPECT_EQ(result["isError"].get<bool>(), c.is_error);
    EXPECT_EQ(f.log(), c.log);
  }
}

TEST(Batch, TheFinalSnapshotReadsTheAppOfTheRefs) {
  Fixture f;
  f.queue(editor("Notes"));
  f.call("snapshot", R"({"app":"notes"})");
  f.log().clear();
  f.queue(editor("Notes"));
  auto result = f.call("batch", R"({"steps":[{"tool":"press_keys","keys":"alt+tab"}]})");
  EXPECT_TRUE(text_of(result).starts_with("Pressed.\nNotes (snapshot s2")) << text_of(result);
  EXPECT_EQ(f.log(), (Log{"press_keys(alt+tab)", "pause(450)", "tree(Notes)"}));
}

TEST(Batch, WithoutASnapshotTheFrontmostAppIsRead) {
  Fixture f;
  f.queue(editor());
  auto result = f.call("batch", R"({"steps":[{"tool":"press_keys","keys":"a"}]})");
  EXPECT_EQ(f.log(), (Log{"press_keys(a)", "pause(450)", "tree(-)"}));
}

TEST(ToolCalls, OutsideEveryCallIsRefused) {
  for (std::string tool : {"screenshot", "snapshot", "wait", "batch", "click", "fly"}) {
    SCOPED_TRACE(tool);
    Server<FakeDesktop> server(FakeDesktop{}, true, [](auto) { FAIL() << "no pause outside"; });
    auto result = server.call(tool, args(R"({"ms":1,"x":1,"y":1})"));
    EXPECT_EQ(platform::json::dump(result),
              R"({"content":[{"text":"Computer use only works from Brivane Desktop.","type":"text"}],"isError":true})");
    EXPECT_TRUE(server.desktop.log->empty());
  }
}

TEST(Unavailable, EveryToolFails) {
  const std::string cannot = "Computer use can't run: Computer use needs a graphical session (X11 or Wayland).";
  const std::string no_refs = "`snapshot` and refs aren't available on this system. Use `screenshot` and coordinates.";
  struct Case {
    std::string tool;
    std::string arguments;
    std::string text;
  } cases[] = {
      {"snapshot", "null", no_refs},
      {"snapshot", R"({"root":"@s1:e1"})",
       "@s1:e1 is from an older snapshot. Use the refs in the latest one, or take a new snapshot."},
      {"screenshot", "null", cannot},
      {"wait", R"({"ms":3})", cannot},
      {"click", R"({"x":1,"y":1})", cannot},
      {"move_mouse", R"({"x":1,"y":1})", cannot},
      {"drag", "null", cannot},
      {"scroll", "null", cannot},
      {"type_text", R"({"text":"a"})", cannot},
      {"press_keys", R"({"keys":"a"})", cannot},
      {"fly", "null", cannot},
      {"batch", R"({"steps":[{"tool":"type_text","text":"a"}]})",
       "Step 1 failed and the steps after it were not run: " + cannot},
      {"batch", R"({"steps":[{"tool":"click","ref":"@s1:e1"}]})",
       "Step 1: @s1:e1 is from an older snapshot. Use the refs in the latest one, or take a new snapshot."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments);
    std::vector<long> pauses;
    Server<computer_input::Unavailable> server(
        computer_input::Unavailable("Computer use needs a graphical session (X11 or Wayland)."), false,
        [&](std::chrono::milliseconds time) { pauses.push_back(time.count()); });
    auto result = server.call(c.tool, args(c.arguments));
    EXPECT_EQ(text_of(result), c.text);
    EXPECT_TRUE(result["isError"].get<bool>());
    EXPECT_EQ(pauses, c.tool == "wait" ? std::vector<long>{3} : std::vector<long>{});
  }
}

}  // namespace
}  // namespace computer_use
