// The workspace tool server's tool list. The limits and defaults named in the
// descriptions are enforced by the desktop side, not by the schemas.
#include "workspace/bridge/workspace_mcp.hpp"

namespace workspace_mcp {

namespace {

Json property(const char* type, const char* description = nullptr) {
  Json out{{"type", type}};
  if (description) out["description"] = description;
  return out;
}

Json tool(const char* name, const char* description, Json input_schema) {
  return Json{{"name", name}, {"description", description}, {"inputSchema", std::move(input_schema)}};
}

Json none() { return schema(Json::object(), {}); }

}  // namespace

Json schema(Json properties, const std::vector<std::string>& required) {
  return Json{{"properties", std::move(properties)}, {"required", required}, {"type", "object"}};
}

Json terminal_id() { return property("integer", "Terminal id. Leave out for the newest one."); }

Json element() { return property("integer", "Element number from browser_read"); }

Json tools() {
  return Json::array({
      tool("terminal_list", "List the terminals open in Brivane.", none()),
      tool("terminal_read", "Read a terminal as plain text, including what the user ran there.",
           schema({{"id", terminal_id()}, {"lines", property("integer", "Lines from the end. Default 200.")}}, {})),
      tool("terminal_run",
           "Run a one-line command in a terminal the user can see, opening one if needed. The user approves it "
           "first. It runs outside the sandbox. Returns once output goes quiet, so long jobs may still be running: "
           "use terminal_read to check on them.",
           schema({{"command", property("string")},
                   {"id", terminal_id()},
                   {"wait_ms", property("integer", "Longest to wait for output, up to 30000. Default 10000.")}},
                  {"command"})),
      tool("terminal_interrupt", "Send Ctrl+C to a terminal. The user approves it first.", schema({{"id", terminal_id()}}, {})),
      tool("browser_navigate",
           "Open a page in the built-in browser, which the user can see and may be signed in to. The user approves "
           "each new site.",
           schema({{"url", property("string")}}, {"url"})),
      tool("browser_read", "Read the current page: title, URL, numbered interactive elements, and text.", none()),
      tool("browser_screenshot", "See the current page as an image. Its pixels match the x and y of browser_click.", none()),
      tool("browser_click", "Click an element from browser_read, or a point from browser_screenshot.",
           schema({{"element", element()}, {"x", property("number")}, {"y", property("number")}}, {})),
      tool("browser_type", "Type into an element, or into whatever has focus. Refuses password fields.",
           schema({{"element", element()}, {"text", property("string")}}, {"text"})),
      tool("browser_press", "Press enter, tab, escape, backspace, an arrow key, pageup, pagedown, home or end.",
           schema({{"key", property("string")}}, {"key"})),
      tool("browser_scroll", "Scroll the page. Positive pixels scroll down, negative up.",
           schema({{"pixels", property("integer")}}, {})),
      tool("files_open", "Show a file to the user in the file explorer. This does not return its contents.",
           schema({{"path", property("string")}}, {"path"})),
      tool("files_current", "Get the folder open in the file explorer and the file the user selected.", none()),
  });
}

}  // namespace workspace_mcp
