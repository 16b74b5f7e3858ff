#include "computer/tools.hpp"

#include <fmt/format.h>

namespace computer_use {
namespace {

Json typed(std::string_view type) { return Json{{"type", type}}; }

Json described(std::string_view type, std::string_view description) {
  return Json{{"type", type}, {"description", description}};
}

Json ref_property() { return described("string", "A ref from the latest snapshot, such as @s3:e8"); }

Json button_property() { return Json{{"type", "string"}, {"enum", {"left", "right", "middle"}}}; }

Json tool(std::string_view name, std::string_view description, Json schema) {
  return Json{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

Json object_schema(Json properties) { return Json{{"type", "object"}, {"properties", std::move(properties)}}; }

Json object_schema(Json properties, std::initializer_list<std::string_view> required) {
  Json schema = object_schema(std::move(properties));
  schema["required"] = Json::array();
  for (auto name : required) schema["required"].push_back(name);
  return schema;
}

Json batch_step_schema() {
  return object_schema(
      Json{{"tool", Json{{"type", "string"}, {"enum", {"click", "type_text", "press_keys", "scroll"}}}},
           {"ref", ref_property()},
           {"text", typed("string")},
           {"keys", typed("string")},
           {"button", button_property()},
           {"double", typed("boolean")},
           {"amount", typed("integer")}},
      {"tool"});
}

}  // namespace

Json point_properties(const Json& extra) {
  Json properties{{"x", described("number", "Pixels from the left of the latest screenshot")},
                  {"y", described("number", "Pixels from the top of the latest screenshot")}};
  if (extra.is_object()) {
    for (const auto& [key, value] : extra.items()) properties[key] = value;
  }
  return properties;
}

Json target_schema(const Json& extra) {
  Json properties = point_properties(extra);
  properties["ref"] = ref_property();
  return object_schema(std::move(properties));
}

Json tools() {
  Json list = Json::array();
  list.push_back(tool("snapshot",
                      "Read an app's controls as text, each with a ref to act on. Much cheaper than a screenshot, "
                      "so start here. Reads the frontmost app unless `app` names one.",
                      object_schema(Json{
                          {"app", described("string", "App name, such as Text Editor")},
                          {"root", described("string",
                                             "A ref from the latest snapshot: show only what is inside it, in full")},
                          {"all", described("boolean", "Include plain text, not only controls")}})));
  list.push_back(tool("screenshot",
                      "Capture the primary screen, for what `snapshot` can't describe. Coordinates refer to the "
                      "latest screenshot.",
                      object_schema(Json::object())));
  list.push_back(tool("click",
                      "Click a ref, or a point in the latest screenshot. A ref returns a new snapshot; a point "
                      "returns a new screenshot.",
                      target_schema(Json{{"button", button_property()},
                                         {"double", described("boolean", "Double-click")}})));
  list.push_back(tool("move_mouse", "Move the pointer without clicking, for example to reveal a tooltip.",
                      object_schema(point_properties(nullptr), {"x", "y"})));
  list.push_back(tool("drag", "Press at (x, y), drag to (to_x, to_y), and release.",
                      object_schema(Json{{"x", typed("number")},
                                         {"y", typed("number")},
                                         {"to_x", typed("number")},
                                         {"to_y", typed("number")}},
                                    {"x", "y", "to_x", "to_y"})));
  list.push_back(tool("scroll", "Scroll over a ref or a point. Positive amounts scroll down, negative up.",
                      target_schema(Json{{"amount", described("integer", "Wheel notches")}})));
  list.push_back(tool("type_text", "Type text into the focused control, or into `ref` after clicking it.",
                      object_schema(Json{{"text", typed("string")}, {"ref", ref_property()}}, {"text"})));
  list.push_back(tool("press_keys", "Press a key or combination, such as enter, ctrl+s or alt+tab.",
                      object_schema(Json{{"keys", typed("string")}}, {"keys"})));
  Json steps = described("array",
                         "Up to 20 steps. Each has `tool` (click, type_text, press_keys or scroll) and that tool's "
                         "arguments, with refs from the latest snapshot rather than coordinates.");
  steps["items"] = batch_step_schema();
  list.push_back(tool("batch",
                      "Run several ref or keyboard actions in order, then return one snapshot. Use it when the steps "
                      "don't depend on seeing the screen in between, such as pressing a row of buttons or filling a "
                      "form. Stops at the first step that fails.",
                      object_schema(Json{{"steps", std::move(steps)}}, {"steps"})));
  list.push_back(tool("wait", "Wait for the screen to settle, then look again the way you last looked.",
                      object_schema(Json{{"ms", described("integer", "Up to 10000")}})));
  return list;
}

Json text_result(std::string_view text, bool is_error) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})}, {"isError", is_error}};
}

Json image_result(std::string_view message, const computer_input::EncodedShot& shot) {
  return Json{{"content", Json::array({
                              Json{{"type", "text"}, {"text", fmt::format("{} Screenshot is {}x{}.", message, shot.w, shot.h)}},
                              Json{{"type", "image"}, {"data", shot.data}, {"mimeType", "image/jpeg"}},
                          })}};
}

}  // namespace computer_use
