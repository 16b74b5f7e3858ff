#include "automations/records.hpp"

#include <gtest/gtest.h>

namespace automations {
namespace {

using platform::json::Json;

// Every field set, text that needs escaping, in declaration order.
const std::string full_toml =
    "version = 3\n"
    "id = \"0b5d7c1e-2f4a-4c8e-9d3b-1a2b3c4d5e6f\"\n"
    "kind = \"cron\"\n"
    "name = \"Morning \\\"digest\\\"\"\n"
    "prompt = \"Summarise the news\\nthen stop. \xC3\xA9t\xC3\xA9 \\\\ done\"\n"
    "status = \"PAUSED\"\n"
    "rrule = \"FREQ=DAILY;BYHOUR=9;BYMINUTE=0\"\n"
    "model = \"fast-model\"\n"
    "reasoning_effort = \"high\"\n"
    "access = \"danger-full-access\"\n"
    "cwds = [\"/home/user/project\", \"~\"]\n"
    "created_at = 1736326800000\n"
    "updated_at = -5\n";

const std::string full_json =
    R"({"version":3,"id":"0b5d7c1e-2f4a-4c8e-9d3b-1a2b3c4d5e6f","kind":"cron","name":"Morning \"digest\"",)"
    R"("prompt":"Summarise the news\nthen stop. été \\ done","status":"PAUSED",)"
    R"("rrule":"FREQ=DAILY;BYHOUR=9;BYMINUTE=0","model":"fast-model","reasoning_effort":"high",)"
    R"("access":"danger-full-access","cwds":["/home/user/project","~"],"created_at":1736326800000,"updated_at":-5})";

const std::string required_only_toml =
    "id = \"a\"\nname = \"n\"\nprompt = \"p\"\nstatus = \"ACTIVE\"\nrrule = \"FREQ=DAILY\"\n"
    "created_at = 1\nupdated_at = 2\n";

TEST(AutomationRecord, RoundTripsByteForByte) {
  auto from_toml = automation_from_toml(full_toml);
  ASSERT_TRUE(from_toml) << from_toml.error();
  EXPECT_EQ(from_toml->version, 3u);
  EXPECT_EQ(from_toml->status, AutomationStatus::paused);
  EXPECT_EQ(from_toml->access, Access::danger_full_access);
  EXPECT_EQ(from_toml->cwds, (std::vector<std::string>{"/home/user/project", "~"}));
  EXPECT_EQ(from_toml->updated_at, -5);
  EXPECT_EQ(to_toml(*from_toml), full_toml);
  EXPECT_EQ(to_json_text(*from_toml), full_json);

  auto from_json = automation_from_json(Json::parse(full_json));
  ASSERT_TRUE(from_json) << from_json.error();
  EXPECT_EQ(*from_json, *from_toml);
}

TEST(AutomationRecord, DefaultsAreFilledAndWrittenInPlace) {
  auto automation = automation_from_toml(required_only_toml);
  ASSERT_TRUE(automation) << automation.error();
  EXPECT_EQ(automation->version, 1u);
  EXPECT_EQ(automation->kind, "cron");
  EXPECT_EQ(automation->access, Access::workspace_write);
  EXPECT_TRUE(automation->cwds.empty());
  EXPECT_FALSE(automation->model);
  EXPECT_FALSE(automation->reasoning_effort);
  EXPECT_EQ(to_toml(*automation),
            "version = 1\nid = \"a\"\nkind = \"cron\"\nname = \"n\"\nprompt = \"p\"\nstatus = \"ACTIVE\"\n"
            "rrule = \"FREQ=DAILY\"\naccess = \"workspace-write\"\ncwds = []\ncreated_at = 1\nupdated_at = 2\n");
  EXPECT_EQ(to_json_text(*automation),
            R"({"version":1,"id":"a","kind":"cron","name":"n","prompt":"p","status":"ACTIVE","rrule":"FREQ=DAILY",)"
            R"("access":"workspace-write","cwds":[],"created_at":1,"updated_at":2})");
}

TEST(AutomationRecord, TomlReaderOutcomes) {
  struct Case {
    std::string name, text, error;
  } cases[] = {
      {"extra key is skipped", required_only_toml + "note = { any = [1, 2] }\n", ""},
      {"keys under a table header", "[automation]\n" + required_only_toml, "missing field `id`"},
      {"status in lower case", "id = \"a\"\nname = \"n\"\nprompt = \"p\"\nstatus = \"paused\"\nrrule = \"r\"\n"
                               "created_at = 1\nupdated_at = 2\n",
       "unknown variant `paused`, expected `ACTIVE` or `PAUSED`"},
      {"unknown access", required_only_toml + "access = \"full\"\n",
       "unknown variant `full`, expected one of `read-only`, `workspace-write`, `danger-full-access`"},
      {"status as a one-key table", "status = { PAUSED = {} }\nid = \"a\"\nname = \"n\"\nprompt = \"p\"\n"
                                    "rrule = \"r\"\ncreated_at = 1\nupdated_at = 2\n",
       ""},
      {"version 7", required_only_toml + "version = 7\n", ""},
      {"version -1", required_only_toml + "version = -1\n", "invalid value: integer `-1`, expected u32"},
      {"version past u32", required_only_toml + "version = 4294967296\n",
       "invalid value: integer `4294967296`, expected u32"},
      {"time as a date-time", "id = \"a\"\nname = \"n\"\nprompt = \"p\"\nstatus = \"ACTIVE\"\nrrule = \"r\"\n"
                              "created_at = 1979-05-27T07:32:00Z\nupdated_at = 2\n",
       "invalid type: datetime, expected i64"},
      {"time as a float", "id = \"a\"\nname = \"n\"\nprompt = \"p\"\nstatus = \"ACTIVE\"\nrrule = \"r\"\n"
                          "created_at = 1.5\nupdated_at = 2\n",
       "invalid type: floating point `1.5`, expected i64"},
      {"a cwd that is no string", required_only_toml + "cwds = [\"/a\", 3]\n",
       "invalid type: integer `3`, expected a string"},
      {"name missing", "id = \"a\"\nprompt = \"p\"\nstatus = \"ACTIVE\"\ncreated_at = 1\nupdated_at = 2\n",
       "missing field `name`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto automation = automation_from_toml(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(automation) << automation.error();
    } else {
      ASSERT_FALSE(automation);
      EXPECT_EQ(automation.error(), c.error);
    }
  }
  EXPECT_EQ(automation_from_toml(required_only_toml + "version = 7\n")->version, 7u);
  EXPECT_EQ(automation_from_toml("status = { PAUSED = {} }\nid = \"a\"\nname = \"n\"\nprompt = \"p\"\n"
                                 "rrule = \"r\"\ncreated_at = 1\nupdated_at = 2\n")
                ->status,
            AutomationStatus::paused);
  // The extra key is not kept, so the next save drops it.
  EXPECT_EQ(to_toml(*automation_from_toml(required_only_toml + "note = \"x\"\n")).find("note"), std::string::npos);
  // A syntax error is the TOML reader's own message, with where it happened.
  EXPECT_FALSE(automation_from_toml("id = \n").has_value());
}

TEST(AutomationRecord, JsonReaderOutcomes) {
  const std::string base =
      R"("id":"a","name":"n","prompt":"p","status":"ACTIVE","rrule":"r","created_at":1,"updated_at":2)";
  struct Case {
    std::string name, json, error;
  } cases[] = {
      {"a string", R"("x")", "invalid type: string \"x\", expected struct Automation"},
      {"a number", "42", "invalid type: integer `42`, expected struct Automation"},
      {"null", "null", "invalid type: null, expected struct Automation"},
      {"a boolean", "true", "invalid type: boolean `true`, expected struct Automation"},
      {"an empty array", "[]", "invalid length 1, expected struct Automation with 13 elements"},
      {"an array cut before created_at",
       R"([1,"a","cron","n","p","ACTIVE","r"])", "invalid length 11, expected struct Automation with 13 elements"},
      {"an array of fourteen", R"([1,"a","cron","n","p","ACTIVE","r",null,null,"read-only",[],1,2,3])",
       "invalid length 14, expected fewer elements in array"},
      {"an array of thirteen", R"([1,"a","cron","n","p","ACTIVE","r",null,null,"read-only",[],1,2])", ""},
      {"the view's own keys", "{" + base + R"(,"nextRunAt":5,"runs":[{"x":1}]})", ""},
      {"model null", "{" + base + R"(,"model":null})", ""},
      {"created_at in camelCase",
       R"({"id":"a","name":"n","prompt":"p","status":"ACTIVE","rrule":"r","createdAt":1,"updated_at":2})",
       "missing field `created_at`"},
      {"created_at 1.5",
       R"({"id":"a","name":"n","prompt":"p","status":"ACTIVE","rrule":"r","created_at":1.5,"updated_at":2})",
       "invalid type: floating point `1.5`, expected i64"},
      {"name and rrule missing", R"({"id":"a","prompt":"p","status":"ACTIVE","created_at":1,"updated_at":2})",
       "missing field `name`"},
      {"status as a number", "{" + base.substr(0, base.find("\"status\"")) +
                                 R"("status":5,"rrule":"r","created_at":1,"updated_at":2})",
       "invalid type: integer `5`, expected string or map"},
      {"status as a one-key object", "{" + base.substr(0, base.find("\"status\"")) +
                                         R"("status":{"PAUSED":null},"rrule":"r","created_at":1,"updated_at":2})",
       ""},
      {"created_at past i64", R"({"id":"a","name":"n","prompt":"p","status":"ACTIVE","rrule":"r",)"
                              R"("created_at":9223372036854775808,"updated_at":2})",
       "invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto automation = automation_from_json(Json::parse(c.json));
    if (c.error.empty()) {
      ASSERT_TRUE(automation) << automation.error();
      EXPECT_FALSE(automation->model);
    } else {
      ASSERT_FALSE(automation);
      EXPECT_EQ(automation.error(), c.error);
    }
  }
  // The answer of a save leaves an absent model out entirely.
  auto without_model = automation_from_json(Json::parse("{" + base + R"(,"model":null})"));
  EXPECT_EQ(to_json_text(*without_model).find("model"), std::string::npos);
}

TEST(AutomationStatusArgument, ReadsTheTwoTextsOnly) {
  EXPECT_EQ(automation_status_from_json(Json("ACTIVE")).value(), AutomationStatus::active);
  EXPECT_EQ(automation_status_from_json(Json::parse(R"({"PAUSED":null})")).value(), AutomationStatus::paused);
  EXPECT_EQ(automation_status_from_json(Json("paused")).error(), "unknown variant `paused`, expected `ACTIVE` or `PAUSED`");
  EXPECT_EQ(automation_status_from_json(Json(true)).error(), "invalid type: boolean `true`, expected string or map");
}

TEST(RunHistory, WrittenIndentedAndReadBack) {
  const std::vector<automations::Run> runs{
      {"r2", "thread-9", RunTrigger::manual, RunStatus::completed, 1000, 2000, std::nullopt},
      {"r1", std::nullopt, RunTrigger::schedule, RunStatus::failed, -1, std::nullopt, "no \"thread\""},
  };
  const std::string text =
      "[\n"
      "  {\n"
      "    \"id\": \"r2\",\n"
      "    \"threadId\": \"thread-9\",\n"
      "    \"trigger\": \"manual\",\n"
      "    \"status\": \"completed\",\n"
      "    \"startedAt\": 1000,\n"
      "    \"finishedAt\": 2000,\n"
      "    \"error\": null\n"
      "  },\n"
      "  {\n"
      "    \"id\": \"r1\",\n"
      "    \"threadId\": null,\n"
      "    \"trigger\": \"schedule\",\n"
      "    \"status\": \"failed\",\n"
      "    \"startedAt\": -1,\n"
      "    \"finishedAt\": null,\n"
      "    \"error\": \"no \\\"thread\\\"\"\n"
      "  }\n"
      "]";
  EXPECT_EQ(runs_to_json_text(runs), text);
  EXPECT_EQ(runs_from_json_text(text).value(), runs);
  EXPECT_EQ(runs_to_json_text({}), "[]");
  EXPECT_EQ(to_json_text(runs[1]),
            R"({"id":"r1","threadId":null,"trigger":"schedule","status":"failed","startedAt":-1,"finishedAt":null,)"
            R"("error":"no \"thread\""})");
}

TEST(RunHistory, ReaderOutcomes) {
  const std::string minimal = R"({"id":"r","trigger":"manual","status":"running","startedAt":5})";
  struct Case {
    std::string name, text, error;
    std::size_t count = 0;
  } cases[] = {
      {"an empty array", " [ ] \n", "", 0},
      {"optional keys absent", "[" + minimal + "]", "", 1},
      {"extra keys and a snake_case key", R"([{"id":"r","thread_id":"t","trigger":"manual","status":"running",)"
                                          R"("startedAt":5,"more":{"a":[1]}}])",
       "", 1},
      {"an array element of seven", R"([["r",null,"schedule","failed",1,2,"e"]])", "", 1},
      {"an array element too short", R"([["r",null,"schedule"]])", "invalid length 3, expected struct Run with 7 elements"},
      {"a cancelled run",
       "[" + minimal + R"(,{"id":"s","trigger":"manual","status":"cancelled","startedAt":5}])",
       "unknown variant `cancelled`, expected one of `running`, `completed`, `failed`, `interrupted`"},
      {"an unknown trigger", R"([{"id":"s","trigger":"timer","status":"running","startedAt":5}])",
       "unknown variant `timer`, expected `schedule` or `manual`"},
      {"status named twice", R"([{"id":"r","trigger":"manual","status":"running","status":"failed","startedAt":5}])",
       "duplicate field `status`"},
      {"an unknown key named twice", R"([{"x":1,"x":2,"id":"r","trigger":"manual","status":"running","startedAt":5}])",
       "", 1},
      {"startedAt missing", R"([{"id":"r","trigger":"manual","status":"running"}])", "missing field `startedAt`"},
      {"a string element", R"(["r"])", "invalid type: string \"r\", expected struct Run"},
      {"one object", minimal, "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto runs = runs_from_json_text(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(runs) << runs.error();
      EXPECT_EQ(runs->size(), c.count);
    } else {
      ASSERT_FALSE(runs);
      EXPECT_EQ(runs.error(), c.error);
    }
  }
  // Absent optional members are written back as null.
  auto read = runs_from_json_text("[" + minimal + "]");
  EXPECT_EQ(to_json_text(read->front()),
            R"({"id":"r","threadId":null,"trigger":"manual","status":"running","startedAt":5,"finishedAt":null,)"
            R"("error":null})");
  EXPECT_FALSE(runs_from_json_text("[" + minimal + "] x").has_value());
  EXPECT_FALSE(runs_from_json_text("").has_value());
  // The value tree is freed level by level: a history nested far too deep is
  // refused before one is built.
  const auto deep = runs_from_json_text(std::string(500'000, '[') + std::string(500'000, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), platform::json::too_deep);
}

}  // namespace
}  // namespace automations
