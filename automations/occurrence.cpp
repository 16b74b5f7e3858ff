// The next-occurrence search. Instead of converting every minute of the 800-day
// window to local time, it walks the zone's offset spans (a handful per year) and,
// inside each span, skips whole local days, hours and minutes that cannot match, and
// jumps straight to the next elapsed-time multiple for MINUTELY/HOURLY intervals.
// Every skip only passes over minutes that the plain minute-by-minute test would
// refuse, so the first match is the same.
#include <date/date.h>

#include <algorithm>
#include <bit>

#include "automations/records.hpp"
#include "automations/rule.hpp"

namespace schedule {
namespace {

// Interval arithmetic can pass the 64-bit range (INTERVAL may be as large as 2^63-1).
__extension__ typedef __int128 Wide;

constexpr std::int64_t minutes_per_day = 24 * 60;
constexpr std::int64_t ms_per_minute = 60'000;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const auto q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
template <class T>
T euclid_mod(T a, T b) {
  const T r = a % b;
  return r < 0 ? r + b : r;
}

// The dates the date library can name; instants outside give no occurrence.
const Instant earliest = date::sys_days(date::year::min() / 1 / 1);
const Instant latest = date::sys_days(date::year::max() / 12 / 31) + std::chrono::hours(24) - std::chrono::milliseconds(1);

struct LocalDate {
  std::int64_t day;         // days since 1970-01-01, local
  int weekday;              // Monday = 0
  unsigned month_day;       // 1..31
  std::int64_t month_index; // year * 12 + month
};

LocalDate local_date(std::int64_t day) {
  const date::local_days d{date::days{static_cast<int>(day)}};
  const date::year_month_day ymd{d};
  const date::weekday wd{d};
  return {day, static_cast<int>(wd.iso_encoding()) - 1, static_cast<unsigned>(ymd.day()),
          static_cast<int>(ymd.year()) * 12LL + static_cast<unsigned>(ymd.month())};
}

constexpr std::uint64_t bit(unsigned value) { return std::uint64_t{1} << value; }
constexpr std::uint64_t all_bits(unsigned count) { return (std::uint64_t{1} << count) - 1; }
std::uint64_t bits(const std::vector<std::uint32_t>& values) {
  std::uint64_t mask = 0;
  for (const auto value : values)
    if (value < 64) mask |= bit(value);
  return mask;
}
// The first set bit at or above `from`, or `limit` when there is none.
int next_set(std::uint64_t mask, int from, int limit) {
  const auto above = mask >> from;
  return above == 0 ? limit : from + std::countr_zero(above);
}

class Matcher {
 public:
  Matcher(const Rule& rule, Instant anchor, const automations::Zone& zone) : rule_(rule) {
    anchor_ms_ = anchor.time_since_epoch().count();
    const bool daily_or_coarser = rule.freq >= Frequency::daily;
    // The anchor's local fields cost a zone lookup; a rule that pins nothing from
    // the anchor and counts no calendar interval (plain MINUTELY) does without.
    unsigned anchor_hour = 0, anchor_minute = 0;
    const bool needs_anchor = rule.freq != Frequency::minutely;
    if (needs_anchor) {
      const auto offset = zone.offset_at(std::chrono::floor<std::chrono::seconds>(anchor));
      const auto local_minute = floor_div(anchor_ms_ + offset.count() * 1000, ms_per_minute);
      anchor_date_ = local_date(floor_div(local_minute, minutes_per_day));
      const auto minute_of_day = local_minute - anchor_date_.day * minutes_per_day;
      anchor_hour = static_cast<unsigned>(minute_of_day / 60);
      anchor_minute = static_cast<unsigned>(minute_of_day % 60);
    }

    // One bit per allowed value; a field the rule leaves open allows every value
    // or only the anchor's, according to the frequency.
    minute_mask_ = !rule.by_minute.empty()             ? bits(rule.by_minute)
                   : rule.freq == Frequency::minutely ? all_bits(60)
                                                      : bit(anchor_minute);
    hour_mask_ = !rule.by_hour.empty() ? bits(rule.by_hour) : !daily_or_coarser ? all_bits(24) : bit(anchor_hour);
    weekday_mask_ = 0;
    for (const auto day : rule.by_day) weekday_mask_ |= bit(static_cast<unsigned>(day));
    if (rule.by_day.empty())
      weekday_mask_ = rule.freq == Frequency::weekly ? bit(static_cast<unsigned>(anchor_date_.weekday)) : all_bits(7);
    month_day_mask_ = !rule.by_month_day.empty() ? bits(rule.by_month_day)
                      : rule.freq == Frequency::monthly && rule.by_day.empty() ? bit(anchor_date_.month_day)
                                                                                : all_bits(32);
    // A month day no month has (only 0 given) can never match: no need to walk the window.
    never_ = (month_day_mask_ & ~std::uint64_t{1}) == 0;
    elapsed_interval_ = rule.interval > 1 && !daily_or_coarser;
    every_day_ = weekday_mask_ == all_bits(7) && month_day_mask_ == all_bits(32) &&
                 (rule.interval == 1 || !daily_or_coarser);
    unit_ms_ = rule.freq == Frequency::minutely ? ms_per_minute : 60 * ms_per_minute;
  }

  bool never() const { return never_; }

  bool day_ok(std::int64_t day) const {
    if (every_day_) return true;
    const auto d = local_date(day);
    if (!(weekday_mask_ & bit(static_cast<unsigned>(d.weekday))) || !(month_day_mask_ & bit(d.month_day))) return false;
    if (rule_.interval == 1) return true;
    std::int64_t count = 0;
    switch (rule_.freq) {
      case Frequency::daily: count = day - anchor_date_.day; break;
      case Frequency::weekly:
        count = ((day - d.weekday) - (anchor_date_.day - anchor_date_.weekday)) / 7;
        break;
      case Frequency::monthly: count = d.month_index - anchor_date_.month_index; break;
      default: return true;  // elapsed-time intervals are judged per minute
    }
    return euclid_mod(count, rule_.interval) == 0;
  }
  bool hour_ok(int hour) const { return hour_mask_ & bit(static_cast<unsigned>(hour)); }
  int next_hour(int hour) const { return next_set(hour_mask_, hour, 24); }
  bool minute_ok(int minute) const { return minute_mask_ & bit(static_cast<unsigned>(minute)); }
  int next_minute(int minute) const { return next_set(minute_mask_, minute, 60); }

  // For MINUTELY and HOURLY with an interval: whether the utc minute passes, and if
  // not, the first utc minute at which the elapsed count reaches the next multiple.
  bool elapsed_ok(std::int64_t utc_minute) const {
    if (!elapsed_interval_) return true;
    const auto count = (utc_minute * ms_per_minute - anchor_ms_) / unit_ms_;  // truncates toward zero
    return euclid_mod(count, rule_.interval) == 0;
  }
  Wide next_elapsed(std::int64_t utc_minute) const {
    const Wide unit = unit_ms_;
    const Wide count = (utc_minute * ms_per_minute - anchor_ms_) / unit_ms_;
    const Wide interval = rule_.interval;
    const Wide target = count + (interval - euclid_mod<Wide>(count, interval));
    // The smallest elapsed time whose truncated count is `target`.
    const Wide elapsed = target > 0 ? target * unit : target == 0 ? -unit + 1 : (target - 1) * unit + 1;
    const Wide at_ms = anchor_ms_ + elapsed;
    const Wide minute = at_ms >= 0 ? (at_ms + ms_per_minute - 1) / ms_per_minute : -((-at_ms) / ms_per_minute);
    return minute;
  }

 private:
  const Rule& rule_;
  std::int64_t anchor_ms_ = 0;
  LocalDate anchor_date_{};
  std::uint64_t minute_mask_ = 0;
  std::uint64_t hour_mask_ = 0;
  std::uint64_t weekday_mask_ = 0;  // Monday is bit 0
  std::uint64_t month_day_mask_ = 0;
  bool never_ = false;
  bool every_day_ = false;
  bool elapsed_interval_ = false;
  std::int64_t unit_ms_ = ms_per_minute;
};

}  // namespace

std::optional<Instant> Rule::next_in(Instant after, Instant anchor, const automations::Zone& zone) const {
  if (anchor < earliest || anchor > latest) return std::nullopt;
  const Matcher matcher(*this, anchor, zone);
  if (matcher.never()) return std::nullopt;

  // Candidates are whole utc minutes, counted from the epoch.
  const auto start = floor_div(after.time_since_epoch().count(), ms_per_minute);
  std::int64_t candidate = std::max(start + 1, floor_div(earliest.time_since_epoch().count(), ms_per_minute));
  const std::int64_t last =
      std::min(start + search_window_minutes, floor_div(latest.time_since_epoch().count(), ms_per_minute));

  while (candidate <= last) {
    const auto span = zone.span_at(std::chrono::sys_seconds(std::chrono::minutes(candidate)));
    // The span's utc minutes: those before its end (which may fall on an odd second).
    std::int64_t span_last = last;
    if (span.end != std::chrono::sys_seconds::max()) {
      const auto end_s = span.end.time_since_epoch().count();
      span_last = std::min(last, -floor_div(-end_s, 60) - 1);
    }
    const auto offset_minutes = floor_div(span.offset.count(), 60);
    std::int64_t resume = span_last + 1;

    std::int64_t local = candidate + offset_minutes;
    const std::int64_t local_last = span_last + offset_minutes;
    while (local <= local_last) {
      const auto day = floor_div(local, minutes_per_day);
      const auto day_start = day * minutes_per_day;
      if (!matcher.day_ok(day)) {
        local = day_start + minutes_per_day;
        continue;
      }
      const int hour = static_cast<int>((local - day_start) / 60);
      const int minute = static_cast<int>((local - day_start) % 60);
      if (!matcher.hour_ok(hour)) {
        local = day_start + matcher.next_hour(hour) * 60;
        continue;
      }
      if (!matcher.minute_ok(minute)) {
        local = day_start + hour * 60 + matcher.next_minute(minute);
        continue;
      }
      const auto utc = local - offset_minutes;
      if (!matcher.elapsed_ok(utc)) {
        const auto next = matcher.next_elapsed(utc);
        if (next > span_last) {
          // Elapsed time does not depend on the offset, so the jump holds past this span.
          resume = static_cast<std::int64_t>(std::min<Wide>(next, static_cast<Wide>(last) + 1));
          break;
        }
        local = static_cast<std::int64_t>(next) + offset_minutes;
        continue;
      }
      return Instant(std::chrono::minutes(utc));
    }
    candidate = resume;
  }
  return std::nullopt;
}

std::optional<Instant> Rule::next_after(Instant after, Instant anchor) const {
  return next_in(after, anchor, automations::Zone::local());
}

}  // namespace schedule

namespace scheduler {

std::optional<schedule::Instant> next_occurrence(const automations::Automation& automation, schedule::Instant after,
                                                 const automations::Zone& zone) {
  auto rule = schedule::Rule::parse(automation.rrule);
  if (!rule) return std::nullopt;
  return rule->next_in(after, schedule::Instant(std::chrono::milliseconds(automation.created_at)), zone);
}

std::optional<schedule::Instant> next_occurrence(const automations::Automation& automation, schedule::Instant after) {
  return next_occurrence(automation, after, automations::Zone::local());
}

}  // namespace scheduler
