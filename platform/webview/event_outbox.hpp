// The native events waiting for one app page, handed over as scripts that
// deliver them in batches. A page handed batches back to back spends its
// thread running them and never draws, so a batch is in flight until the page
// acknowledges it, which the page does from its next animation frame, and what
// arrives meanwhile waits. Usually one batch is in flight. In a flood (a full
// batch waits, by size or by count) a second may go: with one alone, the page sat idle for the
// round trip from its frame's acknowledgement to the next batch's arrival,
// while the second is already there to run. Not while a call's answer waits
// in line: the page is being used, and one batch a frame keeps it drawing
// between them. The page runs batches in the order they are handed over and
// acknowledges them in that order. A batch also stops at a size budget, so
// that no single one holds the page for long; the rest follows in the next
// frame. Work that must not overtake the events queued before it (a call's
// answer) waits in line with them. The payload bytes it holds, waiting or in a
// batch the page has not acknowledged, are counted into a total the whole
// application shares, which the harness reader reads from its own thread to
// hold back when the pages fall behind. No GTK here; the view that owns it
// lives on the GUI thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::webview {

class EventOutbox {
 public:
  using Total = std::atomic<std::int64_t>;

  EventOutbox() = default;
  EventOutbox(const EventOutbox&) = delete;
  EventOutbox& operator=(const EventOutbox&) = delete;
  // What it still holds leaves the total with it.
  ~EventOutbox() { count(-held_); }

  // From now on the bytes it holds are counted into `total` too.
  void count_into(std::shared_ptr<Total> total);
  // The payload bytes of the events waiting and of the batches in flight.
  std::int64_t held() const noexcept { return held_; }

  // Payload bytes one batch carries at most (a single larger event still
  // goes, alone): few enough batches that a stream is not held back by
  // round trips, since a batch a frame is all the page takes (a terminal
  // flood needs several MiB a frame), none so large that parsing it holds
  // the page for long (a few milliseconds a MiB).
  static constexpr std::size_t batch_budget = 4 * 1024 * 1024;
  // Events one batch carries at most. Handing a batch to the page and
  // parsing it is one task the page cannot split, and for small events (a
  // chat's deltas, about 150 bytes each) its cost follows the count more than
  // the bytes: 20 000 deltas in one 3 MB batch held the page for 100-160 ms.
  // A terminal's events are tens of KiB each, so its floods still go by size.
  static constexpr std::size_t batch_events = 3072;
  // Batches in flight at most, the second only in a flood.
  static constexpr int max_in_flight = 2;

  // The body of the async function that hands a batch to the page, with the
  // batch's text and its `behind` as the arguments `batch` and `behind`: as
  // an argument the text needs no escaping into a script, which cost a third
  // of the GUI thread in a flood. Its promise settles when the page is ready
  // for the next batch.
  static constexpr std::string_view deliver_script =
      "return window.__BRIVANE__&&window.__BRIVANE__.__deliver(batch,behind);";

  struct Batch {
    // JSON text: an array of [event, payload] pairs, with a third element,
    // the emitting page's label, when a page emitted the event.
    std::string text;
    // Names the document the batch was made for; completions of batches for
    // an earlier document are ignored.
    std::uint64_t document = 0;
    // How many events wait behind it: the page can leave drawing what this
    // batch brings to the batch after it.
    std::size_t behind = 0;
  };

  // What to do now, in this order: evaluate the batch, if any, then run the
  // actions whose events have all been handed over.
  struct Step {
    std::optional<Batch> batch;
    std::vector<std::function<void()>> then;
  };

  // `payload` is JSON text; `source` the label of the emitting page, empty
  // when the native side emitted the event.
  void push(std::string_view event, std::string payload, std::string_view source = {});

  // Queues `action` behind every event pushed so far; with none waiting it
  // can run at once and `false` is returned (nothing is queued).
  bool queue_after(std::function<void()> action);

  // The next batch, when one may go (see `ready`), up to the budget and never
  // past a queued action, with the actions it lets through. Take until no
  // batch comes: in a flood two may go at once.
  Step take();

  // The page acknowledged a batch (or the batch failed: the page is gone or
  // reloading).
  void finished(std::uint64_t document);

  // A new document: it has no listeners and nothing in flight. Its waiting
  // events are dropped; the waiting actions are returned, to run now.
  std::vector<std::function<void()>> reset();

  bool waiting() const noexcept { return !pending_.empty(); }
  // Whether a batch may go now. When none may, the end of a running batch
  // takes what waits; nothing else need ask.
  bool ready() const noexcept;
  // Whether a whole batch waits, by size or by count: a flood.
  bool full() const noexcept {
    return waiting_bytes_ >= static_cast<std::int64_t>(batch_budget) || waiting_events_ >= batch_events;
  }

 private:
  struct Item {
    std::string event;  // empty for an action
    std::string payload;
    std::string source;
    std::function<void()> action;
  };

  void take_actions(Step& step);
  void count(std::int64_t bytes);

  std::deque<Item> pending_;
  // Of what waits: the payload bytes, and how many actions.
  std::int64_t waiting_bytes_ = 0;
  std::size_t waiting_events_ = 0;
  std::size_t waiting_actions_ = 0;
  int in_flight_ = 0;
  // The payload bytes of each batch in flight, oldest first.
  std::deque<std::int64_t> in_flight_bytes_;
  std::int64_t held_ = 0;
  std::shared_ptr<Total> total_;
  std::uint64_t document_ = 0;
};

}  // namespace platform::webview
