// Recurrence rules of automations: the rule text language, its parsed form and the
// search for the next occurrence in local time. Pure functions of their arguments and
// of the time-zone database; callable from any thread, nothing cached between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "automations/zone.hpp"

namespace automations {
struct Automation;
}

namespace schedule {

// Instants are UTC; records keep milliseconds, so that is the precision here too.
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

enum class Frequency { minutely, hourly, daily, weekly, monthly };
enum class Weekday { monday, tuesday, wednesday, thursday, friday, saturday, sunday };

// How many whole minutes after `start` a search looks at: 800 days.
constexpr std::int64_t search_window_minutes = 800LL * 24 * 60;

struct Rule {
  Frequency freq = Frequency::daily;
  std::int64_t interval = 1;
  std::vector<Weekday> by_day;
  std::vector<std::uint32_t> by_month_day;
  std::vector<std::uint32_t> by_hour;
  std::vector<std::uint32_t> by_minute;

  bool operator==(const Rule&) const = default;

  // The first failing part ends the parse with its message.
  static tl::expected<Rule, std::string> parse(std::string_view text);

  // The first whole minute strictly after `after` that matches the rule anchored at
  // `anchor`, within the 800-day window, in the local zone / in `zone`.
  std::optional<Instant> next_after(Instant after, Instant anchor) const;
  std::optional<Instant> next_in(Instant after, Instant anchor, const automations::Zone& zone) const;
};

tl::expected<std::vector<std::uint32_t>, std::string> parse_numbers(std::string_view text, std::uint32_t max);
tl::expected<Weekday, std::string> parse_weekday(std::string_view text);

}  // namespace schedule

namespace scheduler {

// The automation's next occurrence strictly after `after`, anchored at its
// `created_at`; none for a rule that does not parse, an anchor outside the supported
// dates or no occurrence in the window.
std::optional<schedule::Instant> next_occurrence(const automations::Automation& automation, schedule::Instant after);
std::optional<schedule::Instant> next_occurrence(const automations::Automation& automation, schedule::Instant after,
                                                 const automations::Zone& zone);

}  // namespace scheduler
