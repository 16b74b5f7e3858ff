#include "platform/webview/event_outbox.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>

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
  EXPECT_FALSE(outbox.ready());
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

TEST(EventOutbox, BatchesStopAtTheBudgetAndCountWhatWaitsBehind) {
  EventOutbox outbox;
  const std::string payload = json::dump(json::Json(std::string(1000, 'x')));
  const std::string huge = json::dump(json::Json(std::string(EventOutbox::batch_budget * 2, 'y')));
  // Enough to fill three batches.
  const std::size_t count = 3 * EventOutbox::batch_budget / payload.size();
  for (std::size_t i = 0; i < count; ++i) outbox.push("e", payload);
  outbox.push("e", huge);
  outbox.push("e", payload);

  // Each batch also says how many events wait behind it.
  std::vector<std::size_t> sizes;
  std::size_t left = count + 2;
  while (auto batch = outbox.take().batch) {
    auto events = delivered(*batch);
    EXPECT_TRUE(events.size() == 1 || batch->text.size() <= EventOutbox::batch_budget * 11 / 10);
    EXPECT_LE(events.size(), EventOutbox::batch_events);
    sizes.push_back(events.size());
    left -= events.size();
    EXPECT_EQ(batch->behind, left);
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

// A second batch goes while one is in flight only when a full batch waits and
// no answer waits behind the events; never a third.
TEST(EventOutbox, AFloodHasTwoBatchesInFlight) {
  // Large events fill a batch by size, small ones by count.
  const std::string large = json::dump(json::Json(std::string(8000, 'x')));
  const std::string small = R"({"delta":"x"})";
  const std::size_t by_size = EventOutbox::batch_budget / large.size();
  const std::size_t by_count = EventOutbox::batch_events;
  struct Case {
    std::string name;
    const std::string& payload;
    std::size_t events;  // pushed after the first batch went
    bool answer;         // an answer queued behind them
    bool second;
  } cases[] = {
      {"a full batch waits", large, by_size + 1, false, true},
      {"three batches wait", large, 3 * by_size, false, true},
      {"less than a full batch waits", large, by_size - 1, false, false},
      {"an answer waits behind a full batch", large, 2 * by_size, true, false},
      {"a batch full by count waits", small, by_count, false, true},
      {"less than a batch's count waits", small, by_count - 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& payload = c.payload;
    EventOutbox outbox;
    outbox.push("e", payload);
    auto first = outbox.take().batch;
    ASSERT_TRUE(first);
    for (std::size_t i = 0; i < c.events; ++i) outbox.push("e", payload);
    bool answered = false;
    if (c.answer) {
      EXPECT_TRUE(outbox.queue_after([&answered] { answered = true; }));
    }
    EXPECT_EQ(outbox.ready(), c.second);
    auto second = outbox.take();
    EXPECT_EQ(second.batch.has_value(), c.second);
    EXPECT_TRUE(second.then.empty());
    // Never a third, however much waits.
    EXPECT_FALSE(outbox.take().batch);

    // As the page acknowledges the batches, oldest first, the rest goes.
    std::deque<std::uint64_t> running{first->document};
    std::size_t delivered_events = 0;
    if (second.batch) {
      delivered_events += delivered(*second.batch).size();
      running.push_back(second.batch->document);
    }
    while (!running.empty()) {
      outbox.finished(running.front());
      running.pop_front();
      for (;;) {
        auto step = outbox.take();
        for (auto& action : step.then) action();
        if (!step.batch) break;
        delivered_events += delivered(*step.batch).size();
        running.push_back(step.batch->document);
      }
    }
    EXPECT_EQ(delivered_events, c.events);
    EXPECT_EQ(answered, c.answer);
  }
}

// Events and actions queued, taken and finished in any interleaving go out
// exactly once each, in the order they were queued (the page sees batches and
// answers in the order they are handed over), with at most two batches
// running, the second only in a flood; what it holds is what was pushed and
// not yet acknowledged, the oldest batch acknowledged first.
TEST(EventOutbox, NothingLostNothingReordered) {
  struct Case {
    std::string name;
    unsigned seed;
    int count;  // events and actions
    // Out of 100 steps: pushes of an event, queued actions, takes; the rest
    // are acknowledgements.
    unsigned events, actions, takes;
    // One event in `big` fills a third of a batch.
    unsigned big;
    bool two_in_flight;  // whether the mix ever has two batches in flight
  } cases[] = {
      {"a prompt page", 7, 5000, 30, 10, 40, 50, false},
      {"a flood and a slow page", 11, 400, 60, 0, 30, 3, true},
      {"answers among a flood", 13, 600, 50, 15, 25, 4, true},
  };
  const std::string big_pad(EventOutbox::batch_budget / 3, 'p');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int count = c.count;
    std::mt19937 random{c.seed};
    auto total = std::make_shared<EventOutbox::Total>(0);
    EventOutbox outbox;
    outbox.count_into(total);
    struct Running {
      std::uint64_t document;
      std::int64_t bytes;
    };
    std::deque<Running> running;
    std::vector<std::int64_t> sizes(count, 0);  // each event's payload bytes
    std::vector<int> seen;
    std::int64_t held = 0, waiting_bytes = 0;
    std::size_t waiting_events = 0;
    int queued = 0, answers_waiting = 0;
    std::size_t most_running = 0;
    while (queued < count || outbox.waiting() || !running.empty()) {
      auto roll = random() % 100;
      if (roll < c.events) {
        if (queued == count) continue;
        // Written by hand: escaping a third of a batch through the JSON
        // writer for every big event made this test crawl under the sanitizers.
        auto text = R"({"n":)" + std::to_string(queued);
        text += random() % c.big == 0 ? R"(,"pad":")" + big_pad + R"("})" : "}";
        sizes[queued++] = static_cast<std::int64_t>(text.size());
        held += static_cast<std::int64_t>(text.size());
        waiting_bytes += static_cast<std::int64_t>(text.size());
        ++waiting_events;
        outbox.push("e", std::move(text));
      } else if (roll < c.events + c.actions) {
        if (queued == count) continue;
        auto action = [&seen, &answers_waiting, n = queued++] {
          seen.push_back(n);
          --answers_waiting;
        };
        ++answers_waiting;
        if (!outbox.queue_after(action)) action();
      } else if (roll < c.events + c.actions + c.takes) {
        bool flood = (waiting_bytes >= static_cast<std::int64_t>(EventOutbox::batch_budget) ||
                      waiting_events >= EventOutbox::batch_events) &&
                     answers_waiting == 0;
        auto step = outbox.take();
        if (step.batch) {
          EXPECT_TRUE(running.empty() || (running.size() == 1 && flood)) << running.size();
          std::int64_t bytes = 0;
          // A batch of the big events is megabytes of JSON: parsed once.
          auto events = delivered(*step.batch);
          for (auto& pair : events) {
            int n = pair[1]["n"];
            seen.push_back(n);
            bytes += sizes[n];
          }
          waiting_bytes -= bytes;
          waiting_events -= events.size();
          running.push_back({step.batch->document, bytes});
          most_running = std::max(most_running, running.size());
        }
        for (auto& action : step.then) action();
      } else if (!running.empty()) {
        outbox.finished(running.front().document);
        held -= running.front().bytes;
        running.pop_front();
      }
      ASSERT_EQ(outbox.held(), held);
      ASSERT_EQ(*total, held);
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(seen[i], i);
    EXPECT_EQ(most_running, c.two_in_flight ? 2u : 1u);
  }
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
