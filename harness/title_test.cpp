#include "harness/title.hpp"

#include <gtest/gtest.h>

#include "harness/test_support.hpp"
#include "harness/thread_commands.hpp"

namespace harness::title {
namespace {

using namespace harness::testing;

TEST(CleanTitle, Replies) {
  struct Case {
    std::string reply;
    std::optional<std::string> title;
  } cases[] = {
      {"Title: \u201cFix the login form.\u201d", "Fix the login form"},
      {"\n  \n**Refactor parser module**\nmore lines\n", "Refactor parser module"},
      {"/computer open $notes app", "open app"},
      {"/COMPUTER open $Notes $ $5 app", "open $ $5 app"},
      {"$5 budget plan", "$5 budget plan"},
      {"TITLE:   # `Plan` the trip?!", "Plan` the trip"},
      {"I'm sorry, I can't help", std::nullopt},
      {"As an AI I", std::nullopt},
      {"Untitled", std::nullopt},
      {"New chat", std::nullopt},
      {"Sorry, wrong file fix", std::nullopt},
      {"Sorrywave release notes", "Sorrywave release notes"},
      {"one two three four five six seven eight nine ten", "one two three four five six seven eight nine ten"},
      {"one two three four five six seven eight nine ten eleven", std::nullopt},
      {std::string(60, 'a'), std::string(60, 'a')},
      {std::string(61, 'a'), std::nullopt},
      {"\u00e9t\u00e9\u3000caf\u00e9\u2003plans", "\u00e9t\u00e9 caf\u00e9 plans"},
      {"\"\u2018 \u2019\"", std::nullopt},
      {"", std::nullopt},
      {"\r\n  \r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(clean_title(c.reply), c.title);
  }
  // 60 characters of two bytes each still fit.
  std::string accented;
  for (int i = 0; i < 60; ++i) accented += "\u00e9";
  EXPECT_EQ(clean_title(accented), accented);
  EXPECT_EQ(clean_title(accented + "\u00e9"), std::nullopt);
}

TEST(TitleParams, OneOverrideForEachConfiguredToolServer) {
  auto with_servers = thread_params(Json{{"mcp_servers", {{"workspace", {{"command", "x"}}}, {"computer", 1}}}}, "/h", "m");
  EXPECT_EQ(with_servers["config"]["mcp_servers.workspace.enabled"], false);
  EXPECT_EQ(with_servers["config"]["mcp_servers.computer.enabled"], false);
  EXPECT_EQ(with_servers["cwd"], "/h");
  EXPECT_EQ(with_servers["model"], "m");
  EXPECT_EQ(with_servers["config"].size(), 20u);

  for (const Json& config : {Json{}, Json::object(), Json{{"mcp_servers", Json::array({"a"})}}}) {
    auto params = thread_params(config, std::nullopt, std::nullopt);
    EXPECT_EQ(params["config"].size(), 18u) << config;
    EXPECT_FALSE(params.contains("cwd"));
    EXPECT_FALSE(params.contains("model"));
  }
  auto params = thread_params(Json{}, std::nullopt, std::nullopt);
  EXPECT_EQ(platform::json::dump(params.at("baseInstructions")).size(), 396u + 2);
  params.erase("baseInstructions");
  EXPECT_EQ(platform::json::dump(params),
            R"({"approvalPolicy":"on-request","config":{"features.apps":false,"features.browser_bridge":false,)"
            R"("features.goals":false,"features.hooks":false,"features.image_generation":false,)"
            R"("features.multi_agent":false,"features.plugins":false,"features.tool_suggest":false,)"
            R"("include_apps_instructions":false,"include_environment_context":false,)"
            R"("include_permissions_instructions":false,"orchestrator.mcp.enabled":false,)"
            R"("orchestrator.skills.enabled":false,"project_doc_max_bytes":0,"skills.bundled.enabled":false,)"
            R"("skills.include_instructions":false,"tools.experimental_request_user_input.enabled":false,)"
            R"("web_search":"disabled"},"environments":[],"ephemeral":true,"personality":"none",)"
            R"("sandbox":"read-only","serviceName":"brivane_desktop_title"})");
}

class Title : public HarnessTest {
 protected:
  static Limits quick() {
    Limits limits;
    limits.naming = {1ms, 1ms, 1ms, 1ms, 1ms};
    return limits;
  }
  tl::expected<void, std::string> generate_now(std::string text = "fix the login form please",
                                               Limits limits = quick()) {
    return run(runtime_, generate(server_, "chat-1", std::move(text), std::nullopt, std::nullopt, limits));
  }
};

TEST_F(Title, NamesTheChatThroughAHiddenThreadTheHarnessNeverShows) {
  fake_.scenario(Json{{"config", {{"mcp_servers", {{"workspace", Json::object()}}}}},
                      {"reply", "Title: \u201cFix the login form.\u201d"}});
  boot_now();
  std::string message;
  for (int i = 0; i < 2500; ++i) message += i % 2 ? "\u00e9" : "a";
  auto named = run(runtime_, generate(server_, "chat-1", message, "m1", "low", quick()));
  ASSERT_TRUE(named) << named.error();

  const auto home = fake_.brivane_home().string();
  EXPECT_EQ(sent("config/read").at(0)["params"], (Json{{"cwd", home}}));
  EXPECT_EQ(sent("thread/start").at(0)["params"], thread_params(Json{{"mcp_servers", {{"workspace", Json::object()}}}}, home, "m1"));
  auto turn = sent("turn/start").at(0)["params"];
  EXPECT_EQ(turn["threadId"], "thread-1");
  EXPECT_EQ(turn["effort"], "low");
  EXPECT_EQ(turn["input"][0]["type"], "text");
  std::string first_2000;
  for (int i = 0; i < 2000; ++i) first_2000 += i % 2 ? "\u00e9" : "a";
  EXPECT_EQ(turn["input"][0]["text"], first_2000);
  EXPECT_EQ(sent("thread/name/set").at(0)["params"], (Json{{"name", "Fix the login form"}, {"threadId", "chat-1"}}));
  EXPECT_EQ(sent("turn/interrupt").size(), 0u) << "the turn had completed";
  EXPECT_EQ(sent("thread/unsubscribe").at(0)["params"], (Json{{"threadId", "thread-1"}}));
  EXPECT_TRUE(server_->is_hidden(Json{{"threadId", "thread-1"}}));
  for (const auto& payload : events_.payloads("rpc-notification")) {
    EXPECT_EQ(payload.find("thread-1"), std::string::npos) << payload;
  }
}

TEST_F(Title, Outcomes) {
  struct Case {
    std::string name;
    Json scenario;
    std::string error;  // empty: named
    std::optional<std::string> saved = std::nullopt;
    bool interrupted = false;
  } cases[] = {
      {"acts", {{"turn", {{{"type", "commandExecution"}}}}}, R"(title turn tried to act: "commandExecution")",
       std::nullopt, true},
      {"no item type", {{"turn", {Json::object()}}}, "title turn tried to act: null", std::nullopt, true},
      {"interrupted", {{"turnStatus", "interrupted"}}, R"(title turn ended as Some("interrupted"))"},
      {"status missing", {{"turnStatus", nullptr}}, "title turn ended as None"},
      {"no reply", {{"turn", {{{"type", "userMessage"}}, {{"type", "reasoning"}}}}}, "title turn gave no reply"},
      {"second message wins",
       {{"turn", {{{"type", "agentMessage"}, {"text", "First one"}}, {{"type", "agentMessage"}, {"text", "Second one"}}}}},
       "", "Second one"},
      {"refusal", {{"reply", "I'm sorry, I can't help"}}, "unusable title: I'm sorry, I can't help"},
      {"never named", {{"nameless", true}}, "could not save the title of chat-1"},
      {"already named", {{"names", {{"chat-1", "Kept"}}}}, "", std::nullopt},
      {"no thread id", {{"methods", {{"thread/start", {{{"result", {{"thread", {{"id", 5}}}}}}}}}}},
       "thread/start returned no thread id"},
      {"config fails", {{"methods", {{"config/read", {{{"error", {{"message", "no config"}}}}}}}}}, "no config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.scenario(c.scenario);
    ::truncate(fake_.log_path().c_str(), 0);
    boot_now();
    auto named = generate_now();
    EXPECT_EQ(named ? "" : named.error(), c.error);
    auto saved = sent("thread/name/set");
    if (c.saved) {
      ASSERT_FALSE(saved.empty());
      EXPECT_EQ(saved[0]["params"]["name"], *c.saved);
    } else if (c.error != "could not save the title of chat-1") {
      EXPECT_TRUE(saved.empty());
    }
    EXPECT_EQ(sent("turn/interrupt").size(), c.interrupted ? 1u : 0u);
    bool started = !sent("thread/start").empty() && c.name != "no thread id";
    EXPECT_EQ(sent("thread/unsubscribe").size(), started ? 1u : 0u);
  }
}

TEST_F(Title, ATurnThatNeverEndsTimesOutAndIsInterrupted) {
  fake_.scenario(Json{{"turn", "hang"}});
  boot_now();
  auto limits = quick();
  limits.ask = 2s;
  EXPECT_EQ(generate_now("x", limits).error(), "title turn timed out");
  ASSERT_EQ(sent("turn/interrupt").size(), 1u);
  EXPECT_EQ(sent("turn/interrupt")[0]["params"], (Json{{"threadId", "thread-1"}, {"turnId", "turn-1"}}));
}

TEST_F(Title, CommandNeedsARunningHarness) {
  app_.manage(server_);
  auto table = thread_commands();
  EXPECT_EQ(call(runtime_, table, "thread_generate_title", app_, Json{{"thread_id", "t"}, {"text", "x"}}).error(),
            "invalid args `threadId` for command `thread_generate_title`: command thread_generate_title missing "
            "required key threadId");
  EXPECT_EQ(call(runtime_, table, "thread_generate_title", app_, Json{{"threadId", "t"}, {"text", "x"}, {"model", nullptr}})
                .error(),
            "the Brivane harness is not running");
  EXPECT_EQ(call(runtime_, table, "thread_trace", app_, Json{{"path", "/a.jsonl"}}).error(),
            "not a session file: /a.jsonl");
}

}  // namespace
}  // namespace harness::title
