// Approvals: the records, the answers the page may give, and `gate` waiting on
// a real runtime while the test answers from its own thread, as the page does
// from the GUI thread.
#include "workspace/bridge/approvals.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "platform/runtime/runtime.hpp"
#include "workspace/bridge/workspace.hpp"
#include "workspace/terminal/test_support.hpp"

namespace workspace {
namespace {

using platform::json::Json;
using terminal::testing::Event;
using terminal::testing::EventLog;
using Outcome = tl::expected<void, std::string>;

TEST(Approvals, TerminalRecords) {
  auto numbered = terminal_approval(3, "ls -la");
  EXPECT_EQ(numbered.title, "Run in terminal 3");
  EXPECT_EQ(numbered.detail, "ls -la");
  EXPECT_EQ(numbered.session_label, "Allow terminal commands this session");
  EXPECT_EQ(numbered.key, "terminal");
  EXPECT_EQ(numbered.id.size(), 36u);
  auto fresh = terminal_approval(std::nullopt, "make");
  EXPECT_EQ(fresh.title, "Run in a new terminal");
  EXPECT_NE(fresh.id, numbered.id);
  EXPECT_EQ(platform::json::dump(to_record(numbered)),
            R"({"id":")" + numbered.id +
                R"(","title":"Run in terminal 3","detail":"ls -la","sessionLabel":"Allow terminal commands this session"})");
}

TEST(Approvals, BrowserRecordsNameTheHost) {
  struct Case {
    std::string origin, label;
  } cases[] = {
      {"https://example.com", "Allow example.com this session"},
      {"http://example.com:8080", "Allow example.com:8080 this session"},
      {"a://b://c", "Allow b this session"},
      {"no-scheme", "Allow no-scheme this session"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    auto approval = browser_approval(c.origin, "Open this page", c.origin + "/x");
    EXPECT_EQ(approval.session_label, c.label);
    EXPECT_EQ(approval.key, "browser:" + c.origin);
    EXPECT_EQ(approval.title, "Open this page");
    EXPECT_EQ(approval.detail, c.origin + "/x");
  }
}

TEST(Approvals, DecisionsReadOnlyTheThreeNames) {
  EXPECT_EQ(app::decode<Decision>(Json("once")), Decision::once);
  EXPECT_EQ(app::decode<Decision>(Json("session")), Decision::session);
  EXPECT_EQ(app::decode<Decision>(Json("deny")), Decision::deny);
  EXPECT_EQ(app::decode<Decision>(Json("later")).error(), "unknown variant `later`, expected one of `once`, `session`, `deny`");
  EXPECT_EQ(app::decode<Decision>(Json("Once")).error(), "unknown variant `Once`, expected one of `once`, `session`, `deny`");
  EXPECT_EQ(app::decode<Decision>(Json(5)).error(), "invalid type: integer `5`, expected string or map");
}

class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace_ = Workspace::bind(log_->app(), runtime_.executor()).value();
    workspace_->set_approval_limit(std::chrono::seconds{30});
  }

  std::future<Outcome> ask(Approval approval) {
    return asio::co_spawn(runtime_.executor(), workspace_->gate(std::move(approval)), asio::use_future);
  }

  std::vector<Event> named(std::string_view name) const {
    std::vector<Event> out;
    for (auto& e : log_->events())
      if (e.name == name) out.push_back(e);
    return out;
  }
  // Waits until `count` questions have been raised in all.
  void raised(std::size_t count) {
    ASSERT_TRUE(log_->wait([&](const EventLog&) { return named("workspace-approval").size() >= count; }));
  }
  std::string last_id() const { return named("workspace-approval").back().payload["id"].get<std::string>(); }

  // The runtime goes first: its tasks hold the workspace's events.
  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  platform::runtime::Runtime runtime_{2, 1};
  std::shared_ptr<Workspace> workspace_;
};

TEST_F(GateTest, OnceAllowsOneActionAndClosesTheCard) {
  auto approval = terminal_approval(1, "ls");
  const auto id = approval.id;
  auto outcome = ask(std::move(approval));
  raised(1);
  const auto card = named("workspace-approval").at(0);
  EXPECT_EQ(card.label, "main");
  EXPECT_EQ(card.text, R"({"id":")" + id + R"(","title":"Run in terminal 1","detail":"ls","sessionLabel":"Allow terminal commands this session"})");
  workspace_->decide(id, Decision::once);
  EXPECT_TRUE(outcome.get());
  auto closed = named("workspace-approval-closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].label, "main");
  EXPECT_EQ(closed[0].text, "\"" + id + "\"");

  // "once" allowed only that one: the next is asked again.
  auto next = ask(terminal_approval(1, "pwd"));
  raised(2);
  workspace_->decide(last_id(), Decision::deny);
  EXPECT_EQ(next.get().error(), "The user declined this. Don't try it another way; ask them what to do.");
  EXPECT_EQ(named("workspace-approval-closed").size(), 2u);
}

TEST_F(GateTest, SessionAllowsTheKindForTheRestOfTheRun) {
  auto outcome = ask(terminal_approval(1, "ls"));
  raised(1);
  workspace_->decide(last_id(), Decision::session);
  EXPECT_TRUE(outcome.get());
  const auto events = log_->events().size();

  EXPECT_TRUE(ask(terminal_approval(2, "Ctrl+C")).get());
  EXPECT_TRUE(ask(terminal_approval(std::nullopt, "make")).get());
  EXPECT_EQ(log_->events().size(), events) << "allowed kinds send no events";

  // Another kind is still asked.
  auto browser = ask(browser_approval("https://example.com", "Open this page", "https://example.com/"));
  raised(2);
  workspace_->decide(last_id(), Decision::deny);
  EXPECT_FALSE(browser.get());
}

TEST_F(GateTest, UnansweredQuestionsExpireAndLateAnswersAreIgnored) {
  workspace_->set_approval_limit(std::chrono::milliseconds{200});
  auto approval = terminal_approval(1, "ls");
  const auto id = approval.id;
  const auto start = std::chrono::steady_clock::now();
  auto outcome = ask(std::move(approval));
  EXPECT_EQ(outcome.get().error(), "Nobody answered the approval, so this was not done.");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds{200});
  EXPECT_EQ(named("workspace-approval").size(), 1u);
  EXPECT_EQ(named("workspace-approval-closed").size(), 1u);
  workspace_->decide(id, Decision::once);  // nothing waits for it any more
  workspace_->decide("never-raised", Decision::session);
  EXPECT_EQ(named("workspace-approval-closed").size(), 1u);
}

TEST_F(GateTest, TwoQuestionsCloseIndependently) {
  auto first = ask(terminal_approval(1, "one"));
  raised(1);
  const auto first_id = last_id();
  auto second = ask(terminal_approval(2, "two"));
  raised(2);
  const auto second_id = last_id();
  ASSERT_NE(first_id, second_id);

  workspace_->decide(second_id, Decision::deny);
  EXPECT_FALSE(second.get());
  ASSERT_EQ(named("workspace-approval-closed").size(), 1u);
  EXPECT_EQ(named("workspace-approval-closed")[0].payload, Json(second_id));
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds{50}), std::future_status::timeout) << "the first is still open";

  workspace_->decide(first_id, Decision::once);
  EXPECT_TRUE(first.get());
  ASSERT_EQ(named("workspace-approval-closed").size(), 2u);
  EXPECT_EQ(named("workspace-approval-closed")[1].payload, Json(first_id));
}

TEST_F(GateTest, PageAnswersThroughTheCommandAndLaterIsRefused) {
  auto app = workspace_->app();
  app.manage(workspace_);
  auto outcome = ask(terminal_approval(1, "ls"));
  raised(1);
  const auto id = last_id();

  auto command = [&](Json args) {
    for (const auto& c : workspace_commands())
      if (c.name == "workspace_decide")
        return std::get<app::SyncBody>(c.body)(app::Args{"workspace_decide", std::move(args)}, {app, "main"});
    return app::CommandResult{tl::unexpect, "missing"};
  };
  auto later = command(Json{{"id", id}, {"decision", "later"}});
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "invalid args `decision` for command `workspace_decide`: unknown variant `later`, expected one "
                           "of `once`, `session`, `deny`");
  EXPECT_FALSE(command(Json{{"decision", "once"}}));
  EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds{50}), std::future_status::timeout) << "the question stays open";
  EXPECT_TRUE(named("workspace-approval-closed").empty());

  auto answered = command(Json{{"id", id}, {"decision", "once"}});
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(answered->str(), "null");
  EXPECT_TRUE(outcome.get());
  EXPECT_TRUE(command(Json{{"id", id}, {"decision", "deny"}})) << "an id no longer waiting is no error";
  app.release_state();
}

TEST_F(GateTest, ADroppedSenderCountsAsUnanswered) {
  // A second question under the same id takes the first one's place, which
  // drops the first one's sender; the first ends at once, unanswered, and in
  // closing removes the id, so the second is abandoned too.
  auto first_approval = terminal_approval(1, "one");
  auto second_approval = terminal_approval(1, "two");
  second_approval.id = first_approval.id;
  auto first = ask(std::move(first_approval));
  raised(1);
  auto second = ask(std::move(second_approval));
  EXPECT_EQ(first.get().error(), "Nobody answered the approval, so this was not done.");
  EXPECT_EQ(second.get().error(), "Nobody answered the approval, so this was not done.");
  EXPECT_EQ(named("workspace-approval-closed").size(), 2u);
}

TEST_F(GateTest, OneClosedEventPerRaisedQuestion) {
  workspace_->set_approval_limit(std::chrono::milliseconds{300});
  std::vector<std::future<Outcome>> asked;
  for (int i = 0; i < 4; ++i) asked.push_back(ask(terminal_approval(static_cast<std::uint32_t>(i), "x")));
  raised(4);
  auto cards = named("workspace-approval");
  workspace_->decide(cards[0].payload["id"].get<std::string>(), Decision::once);
  workspace_->decide(cards[1].payload["id"].get<std::string>(), Decision::deny);
  workspace_->decide(cards[1].payload["id"].get<std::string>(), Decision::once);  // decided at most once
  for (auto& a : asked) a.get();
  std::multiset<std::string> raised_ids, closed_ids;
  for (const auto& e : named("workspace-approval")) raised_ids.insert(e.payload["id"].get<std::string>());
  for (const auto& e : named("workspace-approval-closed")) closed_ids.insert(e.payload.get<std::string>());
  EXPECT_EQ(raised_ids, closed_ids);
}

}  // namespace
}  // namespace workspace
