#include "platform/webview/event_outbox.hpp"

#include <utility>

#include "platform/json/json.hpp"

namespace platform::webview {

void EventOutbox::count_into(std::shared_ptr<Total> total) {
  if (total_) *total_ -= held_;
  total_ = std::move(total);
  if (total_) *total_ += held_;
}

void EventOutbox::count(std::int64_t bytes) {
  held_ += bytes;
  if (total_) *total_ += bytes;
}

void EventOutbox::push(std::string_view event, std::string payload, std::string_view source) {
  count(static_cast<std::int64_t>(payload.size()));
  waiting_bytes_ += static_cast<std::int64_t>(payload.size());
  ++waiting_events_;
  pending_.push_back(Item{std::string{event}, std::move(payload), std::string{source}, {}});
}

bool EventOutbox::queue_after(std::function<void()> action) {
  if (pending_.empty()) return false;
  pending_.push_back(Item{{}, {}, {}, std::move(action)});
  ++waiting_actions_;
  return true;
}

void EventOutbox::take_actions(Step& step) {
  while (!pending_.empty() && pending_.front().action) {
    step.then.push_back(std::move(pending_.front().action));
    pending_.pop_front();
    --waiting_actions_;
  }
}

bool EventOutbox::ready() const noexcept {
  if (pending_.empty()) return false;
  if (in_flight_ == 0) return true;
  return in_flight_ < max_in_flight && waiting_actions_ == 0 && full();
}

EventOutbox::Step EventOutbox::take() {
  Step step;
  // Actions at the front follow batches already handed over; the page's
  // channel keeps that order, so they need not wait for those to run.
  take_actions(step);
  if (!ready()) return step;
  // The batch travels as one JSON text that the page parses: the engine
  // parses JSON several times faster than the same data written as a script.
  std::string batch = "[";
  std::int64_t bytes = 0;
  std::size_t events = 0;
  while (!pending_.empty() && !pending_.front().action &&
         (events == 0 || (events < batch_events && batch.size() + pending_.front().payload.size() <= batch_budget))) {
    auto& item = pending_.front();
    if (events++ > 0) batch += ',';
    batch += '[';
    batch += json::dump(json::Json(item.event));
    batch += ',';
    batch += item.payload;
    if (!item.source.empty()) {
      batch += ',';
      batch += json::dump(json::Json(item.source));
    }
    batch += ']';
    bytes += static_cast<std::int64_t>(item.payload.size());
    pending_.pop_front();
  }
  waiting_bytes_ -= bytes;
  waiting_events_ -= events;
  batch += ']';
  text::keep_to_ascii(batch);
  ++in_flight_;
  in_flight_bytes_.push_back(bytes);
  step.batch = Batch{std::move(batch), document_, waiting_events_};
  take_actions(step);
  return step;
}

void EventOutbox::finished(std::uint64_t document) {
  // The page acknowledges batches in the order it ran them, which is the
  // order they went.
  if (document != document_ || in_flight_ == 0) return;
  --in_flight_;
  count(-in_flight_bytes_.front());
  in_flight_bytes_.pop_front();
}

std::vector<std::function<void()>> EventOutbox::reset() {
  std::vector<std::function<void()>> actions;
  for (auto& item : pending_) {
    if (item.action) actions.push_back(std::move(item.action));
  }
  pending_.clear();
  waiting_bytes_ = 0;
  waiting_events_ = 0;
  waiting_actions_ = 0;
  in_flight_ = 0;
  in_flight_bytes_.clear();
  count(-held_);
  ++document_;
  return actions;
}

}  // namespace platform::webview
