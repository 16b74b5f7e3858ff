#include "platform/json/json.hpp"

#include <gtest/gtest.h>

namespace platform::json {
namespace {

TEST(Json, DumpIsCompactSortedAndKeepsUtf8) {
  struct Case {
    Json value;
    std::string text;
  } cases[] = {
      {Json::parse(R"({"b":1,"a":[true,null,"x"]})"), R"({"a":[true,null,"x"],"b":1})"},
      {Json("h\xC3\xA9llo \xE2\x82\xAC"), "\"h\xC3\xA9llo \xE2\x82\xAC\""},
      {Json("quote\" back\\ nl\n tab\t \x01"), R"("quote\" back\\ nl\n tab\t \u0001")"},
      {Json("bad \xFF byte"), "\"bad \xEF\xBF\xBD byte\""},
      {Json("cut \xE2\x82"), "\"cut \xEF\xBF\xBD\""},
      {Json::object(), "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dump(c.value), c.text);
  }
}

TEST(Json, RecordKeepsWrittenOrder) {
  Record r;
  r["state"] = "ready";
  r["binary"] = "/x";
  r["home"] = "";
  r["userAgent"] = "ua";
  EXPECT_EQ(dump(r), R"({"state":"ready","binary":"/x","home":"","userAgent":"ua"})");
  auto back = parse_record(R"({"z":1,"a":2})");
  ASSERT_TRUE(back);
  EXPECT_EQ(dump(*back), R"({"z":1,"a":2})");
}

TEST(Json, ParseReportsTheParserText) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {R"({"a":1})", true}, {"[1,2]", true}, {"\"x\"", true}, {" 7 ", true},
      {"", false}, {"{", false}, {"not json", false}, {"{\"a\":1} trailing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse(c.text);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      EXPECT_NE(r.error().find("parse error"), std::string::npos) << r.error();
    }
  }
}

TEST(Json, ParseUniqueKeysRefusesRepeatedKeys) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {R"({"a":1,"b":2})", ""},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"x":{"k":1,"k":2}})", "duplicate field `k`"},
      {R"([{"k":1},{"k":2}])", ""},
      {R"({"k":{"k":1},"j":[{"k":1,"j":2}]})", ""},
      {R"({"o":{"a":1},"o2":{"b":[{"c":1,"c":1}]}})", "duplicate field `c`"},
      {R"({"a":{"b":1},"a":{}})", "duplicate field `a`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_unique_keys(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, Json::parse(c.text));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
  EXPECT_FALSE(parse_unique_keys("{"));
}

TEST(Json, EveryReaderRefusesNestingPastTheLimit) {
  auto nested = [](int levels, std::string_view open, std::string_view close) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += "1";
    for (int i = 0; i < levels; ++i) text += close;
    return text;
  };
  struct Case {
    std::string what;
    std::string text;
    bool ok;
  } cases[] = {
      {"arrays at the limit", nested(max_nesting, "[", "]"), true},
      {"objects at the limit", nested(max_nesting, R"({"k":)", "}"), true},
      {"arrays past it", nested(max_nesting + 1, "[", "]"), false},
      {"mixed past it", nested(max_nesting / 2 + 1, R"([{"k":)", "}]"), false},
      {"brackets in strings do not count", "[\"" + std::string(1000, '[') + "\"]", true},
      // Half a million levels would overflow the stack of any reader that recursed.
      {"a flood, never closed", std::string(500'000, '['), false},
      {"a flood, closed", nested(500'000, "[", "]"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto value = parse(c.text);
    auto record = parse_record(c.text);
    auto unique = parse_unique_keys(c.text);
    EXPECT_EQ(value.has_value(), c.ok);
    EXPECT_EQ(record.has_value(), c.ok);
    EXPECT_EQ(unique.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(dump(*value), dump(Json::parse(c.text)));
    } else {
      EXPECT_EQ(value.error(), too_deep);
      EXPECT_EQ(record.error(), too_deep);
      EXPECT_EQ(unique.error(), too_deep);
    }
  }
}

TEST(Json, ParseWithACallbackKeepsTheLimitAndTheParserText) {
  int keys = 0;
  Json::parser_callback_t count = [&keys](int, Json::parse_event_t event, Json&) {
    keys += event == Json::parse_event_t::key;
    return true;
  };
  EXPECT_EQ(parse(R"({"a":{"b":1}})", count).value(), Json::parse(R"({"a":{"b":1}})"));
  EXPECT_EQ(keys, 2);
  EXPECT_EQ(parse(std::string(200, '['), count).error(), too_deep);
  EXPECT_NE(parse("{", count).error().find("parse error"), std::string::npos);
}

}  // namespace
}  // namespace platform::json
