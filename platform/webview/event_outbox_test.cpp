#include "platform/webview/event_outbox.hpp"

#include <gtest/gtest.h>

#include <random>

#include "platform/json/json.hpp"

namespace platform::webview {
namespace {

// The [event, payload] pairs a batch hands the page.
json::Json delivered(const EventOutbox::Batch& batch) { return json::parse(batch.text).value(); }

TEST(EventOutbox, APageEmittedEventNamesItsSource) {
  EventOutbox outbox;
  outbox.push("pet-command", R"({"type":"hide"})", "pet");
  outbox.push("server-status", "null");
  auto batch = outbox.take().batch;
  ASSERT_TRUE(batch);
  EXPECT_EQ(delivered(*batch), json::parse(R"([["pet-command",{"type":"hide"},"pet"],["server-status",null]])").value());
}

TEST(EventOutbox, OneBatchInFlightTheRestCoalesced) {
  EventOutbox outbox;
  EXPECT_FALSE(outbox.take().batch);
  outbox.push("a", "1");
  outbox.push("b", R"({"x":[1,2]})");
  auto first = outbox.take().batch;
  ASSERT_TRUE(first);
  EXPECT_EQ(delivered(*first), json::parse(R"([["a",1],["b",{"x":[1,2]}]])").value());

  // While the first batch runs, later events wait and go together.
  outbox.push("c", "2");
  outbox.push("c", "3");
  EXPECT_FALSE(outbox.take().batch);
  EXPECT_TRUE(outbox.waiting());
  EXPECT_TRUE(outbox.running());
  outbox.finished(first->document);
  auto second = outbox.take().batch;
  ASSERT_TRUE(second);
  EXPECT_EQ(delivered(*second), json::parse(R"([["c",2],["c",3]])").value());
  EXPECT_FALSE(outbox.waiting());
  EXPECT_FALSE(outbox.take().batch);
}

TEST(EventOutbox, ActionsWaitForTheEventsBeforeThem) {
  EventOutbox outbox;
  std::vector<std::string> log;
  auto note = [&log](std::string what) { return [&log, what] { log.push_back(what); }; };
  EXPECT_FALSE(outbox.queue_after(note("nothing waits")));

  outbox.push("a", "1");
  auto first = outbox.take();
  EXPECT_FALSE(outbox.queue_after(note("after a")));  // a is handed over
  outbox.push("b", "2");
  EXPECT_TRUE(outbox.queue_after(note("after b")));
  outbox.push("c", "3");
  EXPECT_TRUE(outbox.queue_after(note("after c")));

  // b waits for a's batch to run, and its action for b.
  EXPECT_TRUE(outbox.take().then.empty());
  outbox.finished(first.batch->document);
  auto second = outbox.take();
  ASSERT_TRUE(second.batch);
  EXPECT_EQ(delivered(*second.batch), json::parse(R"([["b",2]])").value());
  ASSERT_EQ(second.then.size(), 1u);
  second.then[0]();
  EXPECT_EQ(log, std::vector<std::string>{"after b"});

  // A new document drops the waiting events but still runs the actions.
  for (auto& action : outbox.reset()) action();
  EXPECT_EQ(log, (std::vector<std::string>{"after b", "after c"}));
  EXPECT_FALSE(outbox.waiting());
}

TEST(EventOutbox, NewDocumentIsNotHeldByTheOldOnesBatch) {
  EventOutbox outbox;
  outbox.push("a", "1");
  auto old = outbox.take().batch;
  outbox.push("b", "2");
  EXPECT_TRUE(outbox.reset().empty());
  EXPECT_FALSE(outbox.waiting());

  // The old document's late completion does not free a slot of the new one.
  outbox.push("c", "3");
  auto fresh = outbox.take().batch;
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->document, old->document);
  EXPECT_EQ(delivered(*fresh), json::parse(R"([["c",3]])").value());
  outbox.push("d", "4");
  outbox.finished(old->document);
  EXPECT_FALSE(outbox.take().batch);
  outbox.finished(fresh->document);
  EXPECT_TRUE(outbox.take().batch);
}

TEST(EventOutbox, EventNamesAndPayloadsSurviveTheTrip) {
  EventOutbox outbox;
  outbox.push("a\"b\\c</script>", R"({"t":"line\nbreak \"quoted\" \u2028 é"})");
  EXPECT_EQ(delivered(*outbox.take().batch),
            json::parse(R"([["a\"b\\c</script>",{"t":"line\nbreak \"quoted\" \u2028 é"}]])").value());
}

TEST(EventOutbox, BatchesStopAtTheBudget) {
  EventOutbox outbox;
  const std::string payload = json::dump(json::Json(std::string(1000, 'x')));
  const std::string huge = json::dump(json::Json(std::string(EventOutbox::batch_budget * 2, 'y')));
  // Enough to fill three batches.
  const std::size_t count = 3 * EventOutbox::batch_budget / payload.size();
  for (std::size_t i = 0; i < count; ++i) outbox.push("e", payload);
  outbox.push("e", huge);
  outbox.push("e", payload);

  std::vector<std::size_t> sizes;
  while (auto batch = outbox.take().batch) {
    auto events = delivered(*batch);
    EXPECT_TRUE(events.size() == 1 || batch->text.size() <= EventOutbox::batch_budget * 11 / 10);
    sizes.push_back(events.size());
    outbox.finished(batch->document);
  }
  // Full batches, the oversized event alone, then what followed it.
  ASSERT_GE(sizes.size(), 4u);
  EXPECT_EQ(sizes[sizes.size() - 2], 1u);
  EXPECT_EQ(sizes.back(), 1u);
  std::size_t total = 0;
  for (auto n : sizes) total += n;
  EXPECT_EQ(total, count + 2);
}

// Events and actions queued, taken and finished in any interleaving go out
// exactly once each, in the order they were queued (the page sees batches
// and answers in the order they are handed over), with at most one batch
// running.
TEST(EventOutbox, NothingLostNothingReordered) {
  std::mt19937 random{7};
  EventOutbox outbox;
  std::vector<std::uint64_t> running;
  std::vector<int> seen;
  int queued = 0;
  while (queued < 5000 || outbox.waiting() || !running.empty()) {
    switch (random() % 4) {
      case 0:
        if (queued < 5000) {
          // Now and then an event big enough to fill a batch by itself.
          auto payload = json::Json{{"n", queued++}};
          if (random() % 50 == 0) payload["pad"] = std::string(EventOutbox::batch_budget / 3, 'p');
          outbox.push("e", json::dump(payload));
        }
        break;
      case 1:
        if (queued < 5000) {
          auto action = [&seen, n = queued++] { seen.push_back(n); };
          if (!outbox.queue_after(action)) action();
        }
        break;
      case 2: {
        auto step = outbox.take();
        if (step.batch) {
          EXPECT_TRUE(running.empty());
          for (auto& pair : delivered(*step.batch)) seen.push_back(pair[1]["n"]);
          running.push_back(step.batch->document);
        }
        for (auto& action : step.then) action();
        break;
      }
      default:
        if (running.empty()) break;
        outbox.finished(running.front());
        running.erase(running.begin());
    }
  }
  ASSERT_EQ(seen.size(), 5000u);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(seen[i], i);
}

TEST(EventOutbox, CountsWhatItHoldsUntilThePageHasRunItOrItIsDropped) {
  auto total = std::make_shared<EventOutbox::Total>(0);
  auto other = std::make_unique<EventOutbox>();
  other->push("a", "12345");
  other->count_into(total);  // what it held before joins the total
  EventOutbox outbox;
  outbox.count_into(total);
  outbox.push("b", "123");
  outbox.push("c", "1234567");
  EXPECT_EQ(*total, 15);

  auto batch = outbox.take().batch;
  ASSERT_TRUE(batch);
  outbox.push("d", "12");
  EXPECT_EQ(outbox.held(), 12);  // a batch in flight still counts
  outbox.finished(batch->document + 1);  // a batch of another document
  EXPECT_EQ(outbox.held(), 12);
  outbox.finished(batch->document);
  EXPECT_EQ(outbox.held(), 2);
  EXPECT_EQ(*total, 7);

  ASSERT_TRUE(outbox.take().batch);
  (void)outbox.reset();  // a new document: the waiting and the running both go
  EXPECT_EQ(outbox.held(), 0);
  other.reset();
  EXPECT_EQ(*total, 0);
}

}  // namespace
}  // namespace platform::webview
