#include "workspace/browser/driving.hpp"

#include <gtest/gtest.h>

namespace workspace::browser {
namespace {

using platform::json::Json;

TEST(KeyCode, NamedKeysWithoutCase) {
  struct Case {
    std::string name;
    std::string key;  // empty: none
    int code;
    std::string text;
  } cases[] = {
      {"Enter", "Enter", 13, "\r"},       {"Return", "Enter", 13, "\r"},   {"TAB", "Tab", 9, ""},
      {"esc", "Escape", 27, ""},          {"Escape", "Escape", 27, ""},    {"backspace", "Backspace", 8, ""},
      {"up", "ArrowUp", 38, ""},          {"ArrowUp", "ArrowUp", 38, ""},  {"down", "ArrowDown", 40, ""},
      {"arrowdown", "ArrowDown", 40, ""}, {"Left", "ArrowLeft", 37, ""},   {"arrowleft", "ArrowLeft", 37, ""},
      {"right", "ArrowRight", 39, ""},    {"ARROWRIGHT", "ArrowRight", 39, ""}, {"home", "Home", 36, ""},
      {"End", "End", 35, ""},             {"pageup", "PageUp", 33, ""},    {"PageDown", "PageDown", 34, ""},
      {"PAGEDOWN", "PageDown", 34, ""},   {"pagedown", "PageDown", 34, ""},
      {"page down", "", 0, ""},           {"delete", "", 0, ""},           {"space", "", 0, ""},
      {"F5", "", 0, ""},                  {"", "", 0, ""},                 {"enter ", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto code = key_code(c.name);
    if (c.key.empty()) {
      EXPECT_FALSE(code);
      continue;
    }
    ASSERT_TRUE(code);
    EXPECT_EQ(code->key, c.key);
    EXPECT_EQ(code->code, c.code);
    EXPECT_EQ(code->text, c.text);
  }
}

TEST(ElementList, StringEntriesInOrder) {
  EXPECT_EQ(element_list(Json::parse(R"(["[0] a \"x\"", 3, null, "[1] button \"y\"", {"a": 1}])")),
            (std::vector<std::string>{"[0] a \"x\"", "[1] button \"y\""}));
  EXPECT_TRUE(element_list(Json::parse(R"("[0] a")")).empty());
  EXPECT_TRUE(element_list(Json()).empty());
}

TEST(PageFrom, MembersOfTheRightTypeOnly) {
  auto page = page_from(Json::parse(
      R"({"title": "T", "url": "http://127.0.0.1/", "text": "body", "truncated": true, "elements": ["[0] a \"x\"", 1]})"));
  EXPECT_EQ(page.title, "T");
  EXPECT_EQ(page.url, "http://127.0.0.1/");
  EXPECT_EQ(page.text, "body");
  EXPECT_TRUE(page.truncated);
  EXPECT_EQ(page.elements, (std::vector<std::string>{"[0] a \"x\""}));

  auto odd = page_from(Json::parse(R"({"title": 1, "url": null, "text": ["x"], "truncated": "true", "elements": "x"})"));
  EXPECT_EQ(odd.title, "");
  EXPECT_EQ(odd.url, "");
  EXPECT_EQ(odd.text, "");
  EXPECT_FALSE(odd.truncated);
  EXPECT_TRUE(odd.elements.empty());
  EXPECT_EQ(page_from(Json(nullptr)).title, "");
}

TEST(EvaluationResult, ValueOrThePagesError) {
  struct Case {
    const char* answer;
    const char* value;  // null: an error
    const char* error;
  } cases[] = {
      {R"({"result": {"type": "number", "value": 3}})", "3", nullptr},
      {R"({"result": {"type": "undefined"}})", "null", nullptr},
      {R"({})", "null", nullptr},
      {R"({"exceptionDetails": {"exception": {"description": "TypeError: x"}, "text": "Uncaught"}})", nullptr,
       "TypeError: x"},
      {R"({"exceptionDetails": {"exception": {"description": 5}, "text": "Uncaught"}})", nullptr, "Uncaught"},
      {R"({"exceptionDetails": {}})", nullptr, "The page script failed."},
      {R"({"exceptionDetails": null})", nullptr, "The page script failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto result = evaluation_result(Json::parse(c.answer));
    if (c.value) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->dump(), c.value);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(Devtools, RefusesOnLinux) {
  asio::io_context io;
  std::optional<Result<Json>> answer;
  asio::co_spawn(io, devtools("browser-1", "Runtime.evaluate", Json::object()),
                 [&](std::exception_ptr, Result<Json> got) { answer = std::move(got); });
  io.run();
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error(), "Driving the browser is only available on Windows for now.");
}

TEST(PageScripts, PlaceholdersAreFilledIn) {
  auto read = read_script();
  EXPECT_EQ(read.find("MAX_ELEMENTS"), std::string::npos);
  EXPECT_EQ(read.find("MAX_TEXT"), std::string::npos);
  EXPECT_NE(read.find("kept.length >= 250"), std::string::npos);
  EXPECT_NE(read.find("body.slice(0, 20000)"), std::string::npos);
  auto aim = aim_script(42);
  EXPECT_EQ(aim.find("INDEX"), std::string::npos);
  EXPECT_NE(aim.find("refs[42]"), std::string::npos);
  EXPECT_EQ(element_gone(250), "Element 250 is gone. Use browser_read to get fresh element numbers.");
}

}  // namespace
}  // namespace workspace::browser
