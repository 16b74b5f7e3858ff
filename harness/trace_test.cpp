#include "harness/trace.hpp"

#include <gtest/gtest.h>

#include "harness/test_support.hpp"

namespace harness::trace {
namespace {

using harness::testing::write_file;
namespace fs = std::filesystem;

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "trace-test-XXXXXX").string();
    dir_ = fs::canonical(::mkdtemp(pattern.data()));
    home_ = dir_ / "home";
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the lines as a rollout log in the home and reads its traces as JSON.
  std::string traces(const std::vector<Json>& lines, const std::string& raw_tail = "") {
    std::string text;
    for (const auto& line : lines) text += platform::json::dump(line) + "\n";
    auto path = home_ / "sessions" / "rollout.jsonl";
    write_file(path, text + raw_tail);
    auto read = thread_trace(home_.string(), path.string());
    if (!read) return "error " + read.error();
    return platform::json::dump(to_json(*read));
  }
  static Json started(const std::string& turn) {
    return {{"type", "event_msg"}, {"payload", {{"type", "task_started"}, {"turn_id", turn}}}};
  }
  static Json event(const std::string& kind) { return {{"type", "event_msg"}, {"payload", {{"type", kind}}}}; }
  static Json call(const std::string& name, const std::string& arguments, const std::string& id) {
    return {{"type", "response_item"},
            {"payload", {{"type", "function_call"}, {"name", name}, {"arguments", arguments}, {"call_id", id}}}};
  }
  static Json output(const std::string& id, Json value) {
    return {{"type", "response_item"}, {"payload", {{"type", "function_call_output"}, {"call_id", id}, {"output", value}}}};
  }
  static Json reasoning(Json summary, Json content) {
    return {{"type", "response_item"}, {"payload", {{"type", "reasoning"}, {"summary", summary}, {"content", content}}}};
  }

  fs::path dir_;
  fs::path home_;
};

TEST_F(Trace, PathChecks) {
  write_file(home_ / "a.json", "");
  write_file(dir_ / "home-other" / "a.jsonl", "");
  write_file(home_ / "ok.jsonl", "");
  struct Case {
    std::optional<std::string> home;
    std::string path;
    bool accepted;
  } cases[] = {
      {home_.string(), (home_ / "ok.jsonl").string(), true},
      {home_.string() + "/", (home_ / "ok.jsonl").string(), true},
      {home_.string(), (home_ / "a.json").string(), false},
      {home_.string(), (dir_ / "home-other" / "a.jsonl").string(), false},
      {home_.string(), (home_ / ".." / "home-other" / "a.jsonl").string(), false},
      {home_.string(), (home_ / "x" / ".." / "ok.jsonl").string(), false},
      {home_.string(), "ok.jsonl", false},
      {home_.string(), (home_ / "ok.JSONL").string(), false},
      {std::nullopt, (home_ / "ok.jsonl").string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = thread_trace(c.home, c.path);
    if (c.accepted) {
      EXPECT_TRUE(read) << read.error();
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), "not a session file: " + c.path);
    }
  }
  auto missing = (home_ / "missing.jsonl").string();
  EXPECT_EQ(thread_trace(home_.string(), missing).error(), missing + ": No such file or directory");
}

TEST_F(Trace, TurnsEntriesAndOutputs) {
  auto text = traces({
      call("shell", R"({"command":["bash","-lc","ls"]})", "early"),
      event("agent_message"),
      started("t1"),
      event("agent_message"),
      event("token_count"),
      call("shell", R"({"command":["bash","-lc","ls"],"workdir":"/x"})", "c1"),
      call("exec_command", R"({"cmd":"make"})", "c2"),
      call("shell_command", "not json", "c3"),
      call("apply_patch", "{}", "skip1"),
      call("mcp__files__read", "{}", "skip2"),
      call("notes_lookup", R"({"q":"x"})", "k1"),
      output("c1", "Exit code: 0\nWall time: 0.25 seconds\nOutput:\nhello\n"),
      output("c2", "plain text"),
      output("k1", Json{{"n", 1}}),
      output("nobody", "x"),
      reasoning(Json::array({{{"text", "a"}}, {{"x", 1}}}), Json::array({{{"text", "b"}}})),
      reasoning(Json::array(), "not a list"),
      reasoning(Json::array({{{"text", "c"}}}), nullptr),
      started("t2"),
      output("c3", "late"),
      event("item_completed"),
      Json{{"type", "response_item"}, {"payload", {{"type", "function_call"}, {"call_id", "n1"}}}},
      output("n1", nullptr),
  });
  EXPECT_EQ(text,
            R"([{"turnId":"t1","entries":[)"
            R"({"kind":"anchor"},)"
            R"({"kind":"command","id":"c1","command":"bash -lc ls","output":"hello\n","exitCode":0,"durationMs":250},)"
            R"({"kind":"command","id":"c2","command":"make","output":"plain text","exitCode":null,"durationMs":null},)"
            R"({"kind":"command","id":"c3","command":"null","output":null,"exitCode":null,"durationMs":null},)"
            R"({"kind":"tool","id":"k1","tool":"notes_lookup","arguments":{"q":"x"},"output":"{\"n\":1}"},)"
            R"({"kind":"reasoning","id":"rollout-reasoning-1","text":"a\n\nb"},)"
            R"({"kind":"reasoning","id":"rollout-reasoning-2","text":"c"}]},)"
            R"({"turnId":"t2","entries":[{"kind":"anchor"},)"
            R"({"kind":"tool","id":"n1","tool":"","arguments":null,"output":"null"}]}])");
}

TEST_F(Trace, ReasoningTextsAreJoinedEmptyOnesIncluded) {
  auto texts = [](std::vector<std::string> list) {
    Json items = Json::array();
    for (auto& text : list) items.push_back({{"text", text}});
    return items;
  };
  struct Case {
    std::string name;
    Json summary;
    Json content;
    std::optional<std::string> text;  // none: no entry
  } cases[] = {
      {"summary then content", texts({"a", "b"}), texts({"c"}), "a\n\nb\n\nc"},
      {"empty first", texts({"", "x"}), Json::array(), "\n\nx"},
      {"empty last", texts({"x"}), texts({""}), "x\n\n"},
      {"two empty", texts({""}), texts({""}), "\n\n"},
      {"one empty", texts({""}), Json::array(), std::nullopt},
      {"no texts", Json::array({{{"x", 1}}}), "not a list", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reasoning after it shows whether this one took a number.
    auto text = traces({started("t1"), reasoning(c.summary, c.content), reasoning(texts({"next"}), nullptr)});
    std::string entries;
    if (c.text) {
      entries = R"({"kind":"reasoning","id":"rollout-reasoning-1","text":)" + platform::json::dump(Json(*c.text)) + "},";
    }
    entries += R"({"kind":"reasoning","id":"rollout-reasoning-)" + std::string{c.text ? "2" : "1"} + R"(","text":"next"})";
    EXPECT_EQ(text, R"([{"turnId":"t1","entries":[)" + entries + "]}]");
  }
}

TEST_F(Trace, UnreadableLineEndsTheReadAndBadJsonIsSkipped) {
  auto text = traces({started("t1"), event("agent_reasoning")}, "{broken\n" + platform::json::dump(event("agent_message")) +
                                                                   "\r\n\xff\xfe\n" + platform::json::dump(event("agent_message")) + "\n");
  EXPECT_EQ(text, R"([{"turnId":"t1","entries":[{"kind":"anchor"},{"kind":"anchor"}]}])");
}

TEST_F(Trace, RecordsNestedFarTooDeepAreSkippedLikeBadJson) {
  const std::string deep = std::string(500'000, '[') + std::string(500'000, ']');
  const std::string output_line = R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"k1","output":)" +
                                  deep + "}}\n";
  auto text = traces({started("t1"), call("notes_lookup", deep, "k1")}, output_line);
  EXPECT_EQ(text, R"([{"turnId":"t1","entries":[)"
                  R"({"kind":"tool","id":"k1","tool":"notes_lookup","arguments":null,"output":null}]}])");
}

TEST(TraceOutput, HeaderLines) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> exit_code;
    std::optional<std::int64_t> duration_ms;
    std::string body;
  } cases[] = {
      {"Exit code: 0\nWall time: 0.25 seconds\nOutput:\nhello", 0, 250, "hello"},
      {"no headers at all", std::nullopt, std::nullopt, "no headers at all"},
      {"Exit code: 2\nWall time: 1.2345 seconds\nsomething else\n", 2, 1235,
       "Exit code: 2\nWall time: 1.2345 seconds\nsomething else\n"},
      {"Exit code: 1\nWall time: fast\n  Output:  \nbody\n", 1, std::nullopt, "body\n"},
      {"Exit code: +7\nOutput:\n", 7, std::nullopt, ""},
      {"Exit code: -3\nOutput:\n", -3, std::nullopt, ""},
      {"Exit code: 1.5\nWall time: -0.5\nOutput:\nx", std::nullopt, -500, "x"},
      {"Exit code: 99999999999999999999\nWall time: 1e300 secondsseconds\nOutput:\n", std::nullopt,
       std::numeric_limits<std::int64_t>::max(), ""},
      {"Wall time: NaN\nOutput:\n", std::nullopt, 0, ""},
      {"Exit code: 0\nOutput:", 0, std::nullopt, "Exit code: 0\nOutput:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_command_output(c.text);
    EXPECT_EQ(parsed.exit_code, c.exit_code);
    EXPECT_EQ(parsed.duration_ms, c.duration_ms);
    EXPECT_EQ(parsed.body, c.body);
  }
}

TEST(TraceOutput, CommandTextAndClamp) {
  struct Case {
    Json arguments;
    std::string text;
  } cases[] = {
      {{{"command", {"bash", "-lc", "ls"}}}, "bash -lc ls"},
      {{{"command", {"a", 1, "b"}}}, "a b"},
      {{{"cmd", "make all"}}, "make all"},
      {{{"command", nullptr}, {"cmd", "ignored"}}, R"({"cmd":"ignored","command":null})"},
      {nullptr, "null"},
      {{{"other", 1}}, R"({"other":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(command_text(c.arguments), c.text);
  }
  EXPECT_EQ(clamp(std::string(65536, 'a')), std::string(65536, 'a'));
  EXPECT_EQ(clamp(std::string(70000, 'a')), std::string(65536, 'a') + "\n\u2026 output truncated");
  // A cut inside "é" moves back to the character's start.
  auto accented = std::string(65535, 'a') + "\u00e9" + "tail";
  EXPECT_EQ(clamp(accented), std::string(65535, 'a') + "\n\u2026 output truncated");
}

}  // namespace
}  // namespace harness::trace
