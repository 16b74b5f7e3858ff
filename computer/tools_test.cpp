#include "computer/tools.hpp"

#include <gtest/gtest.h>

#include <string>

namespace computer_use {
namespace {

using platform::json::dump;

const Json& tool_named(const Json& list, const std::string& name) {
  for (const auto& tool : list) {
    if (tool["name"] == name) return tool;
  }
  static const Json none;
  ADD_FAILURE() << "no tool " << name;
  return none;
}

TEST(Tools, NamesAndDescriptionsInOrder) {
  struct Case {
    std::string name;
    std::string description;
  } cases[] = {
      {"snapshot",
       "Read an app's controls as text, each with a ref to act on. Much cheaper than a screenshot, so start here. "
       "Reads the frontmost app unless `app` names one."},
      {"screenshot",
       "Capture the primary screen, for what `snapshot` can't describe. Coordinates refer to the latest screenshot."},
      {"click",
       "Click a ref, or a point in the latest screenshot. A ref returns a new snapshot; a point returns a new "
       "screenshot."},
      {"move_mouse", "Move the pointer without clicking, for example to reveal a tooltip."},
      {"drag", "Press at (x, y), drag to (to_x, to_y), and release."},
      {"scroll", "Scroll over a ref or a point. Positive amounts scroll down, negative up."},
      {"type_text", "Type text into the focused control, or into `ref` after clicking it."},
      {"press_keys", "Press a key or combination, such as enter, ctrl+s or alt+tab."},
      {"batch",
       "Run several ref or keyboard actions in order, then return one snapshot. Use it when the steps don't depend "
       "on seeing the screen in between, such as pressing a row of buttons or filling a form. Stops at the first "
       "step that fails."},
      {"wait", "Wait for the screen to settle, then look again the way you last looked."},
  };
  Json list = tools();
  ASSERT_EQ(list.size(), std::size(cases));
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(list[i]["name"], cases[i].name);
    EXPECT_EQ(list[i]["description"], cases[i].description);
    EXPECT_TRUE(dump(list[i]).starts_with("{\"description\":")) << dump(list[i]);
    EXPECT_EQ(list[i]["inputSchema"]["type"], "object");
  }
}

TEST(Tools, InputSchemas) {
  const std::string ref = R"({"description":"A ref from the latest snapshot, such as @s3:e8","type":"string"})";
  const std::string x = R"({"description":"Pixels from the left of the latest screenshot","type":"number"})";
  const std::string y = R"({"description":"Pixels from the top of the latest screenshot","type":"number"})";
  const std::string button = R"({"enum":["left","right","middle"],"type":"string"})";
  struct Case {
    std::string name;
    std::string schema;
  } cases[] = {
      {"snapshot",
       R"({"properties":{"all":{"description":"Include plain text, not only controls","type":"boolean"},)"
       R"("app":{"description":"App name, such as Text Editor","type":"string"},)"
       R"("root":{"description":"A ref from the latest snapshot: show only what is inside it, in full","type":"string"}},)"
       R"("type":"object"})"},
      {"screenshot", R"({"properties":{},"type":"object"})"},
      {"click", R"({"properties":{"button":)" + button + R"(,"double":{"description":"Double-click","type":"boolean"},)" +
                    R"("ref":)" + ref + R"(,"x":)" + x + R"(,"y":)" + y + R"(},"type":"object"})"},
      {"move_mouse", R"({"properties":{"x":)" + x + R"(,"y":)" + y + R"(},"required":["x","y"],"type":"object"})"},
      {"drag",
       R"({"properties":{"to_x":{"type":"number"},"to_y":{"type":"number"},"x":{"type":"number"},"y":{"type":"number"}},)"
       R"("required":["x","y","to_x","to_y"],"type":"object"})"},
      {"scroll", R"({"properties":{"amount":{"description":"Wheel notches","type":"integer"},"ref":)" + ref +
                     R"(,"x":)" + x + R"(,"y":)" + y + R"(},"type":"object"})"},
      {"type_text", R"({"properties":{"ref":)" + ref + R"(,"text":{"type":"string"}},"required":["text"],"type":"object"})"},
      {"press_keys", R"({"properties":{"keys":{"type":"string"}},"required":["keys"],"type":"object"})"},
      {"batch",
       R"({"properties":{"steps":{"description":"Up to 20 steps. Each has `tool` (click, type_text, press_keys or scroll) )"
       R"(and that tool's arguments, with refs from the latest snapshot rather than coordinates.",)"
       R"("items":{"properties":{"amount":{"type":"integer"},"button":)" + button +
           R"(,"double":{"type":"boolean"},"keys":{"type":"string"},"ref":)" + ref +
           R"(,"text":{"type":"string"},"tool":{"enum":["click","type_text","press_keys","scroll"],"type":"string"}},)"
           R"("required":["tool"],"type":"object"},"type":"array"}},"required":["steps"],"type":"object"})"},
      {"wait", R"({"properties":{"ms":{"description":"Up to 10000","type":"integer"}},"type":"object"})"},
  };
  Json list = tools();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump(tool_named(list, c.name)["inputSchema"]), c.schema);
  }
}

TEST(Tools, PointPropertiesTakeExtraMembers) {
  struct Case {
    std::string extra;
    std::string properties;
  } cases[] = {
      {"null", R"({"x":{"description":"Pixels from the left of the latest screenshot","type":"number"},)"
               R"("y":{"description":"Pixels from the top of the latest screenshot","type":"number"}})"},
      {"[1,2]", R"({"x":{"description":"Pixels from the left of the latest screenshot","type":"number"},)"
                R"("y":{"description":"Pixels from the top of the latest screenshot","type":"number"}})"},
      {R"({"x":{"type":"integer"},"z":{"type":"string"}})",
       R"({"x":{"type":"integer"},"y":{"description":"Pixels from the top of the latest screenshot","type":"number"},)"
       R"("z":{"type":"string"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    EXPECT_EQ(dump(point_properties(Json::parse(c.extra))), c.properties);
  }
  EXPECT_FALSE(target_schema(nullptr).contains("required"));
}

TEST(Tools, ResultShapes) {
  EXPECT_EQ(dump(text_result("Done.", false)), R"({"content":[{"text":"Done.","type":"text"}],"isError":false})");
  EXPECT_EQ(dump(text_result("No.", true)), R"({"content":[{"text":"No.","type":"text"}],"isError":true})");
  computer_input::EncodedShot shot{"QUJD", 1280, 720, 2560, 1440};
  EXPECT_EQ(dump(image_result("Captured.", shot)),
            R"({"content":[{"text":"Captured. Screenshot is 1280x720.","type":"text"},)"
            R"({"data":"QUJD","mimeType":"image/jpeg","type":"image"}]})");
}

}  // namespace
}  // namespace computer_use
