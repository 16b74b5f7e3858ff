#include "automations/reference_search.hpp"

#include <date/date.h>

#include <algorithm>

namespace schedule {
namespace {

using namespace std::chrono;

struct Fields {
  unsigned minute, hour;
  Weekday weekday;
  unsigned month_day;
  date::local_days date;
  int year;
  unsigned month;
};

Fields fields_at(sys_time<milliseconds> instant, const automations::Zone& zone) {
  const auto offset = zone.offset_at(floor<seconds>(instant));
  const auto local = date::local_time<milliseconds>((instant + offset).time_since_epoch());
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<milliseconds> time{local - day};
  return {static_cast<unsigned>(time.minutes().count()), static_cast<unsigned>(time.hours().count()),
          static_cast<Weekday>(date::weekday(day).iso_encoding() - 1), static_cast<unsigned>(ymd.day()), day,
          static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month())};
}

template <class List, class Item>
bool contains(const List& list, Item item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::optional<Instant> reference_next_in(const Rule& rule, Instant after, Instant anchor, const automations::Zone& zone,
                                         std::int64_t window_minutes) {
  const auto earliest = Instant(date::sys_days(date::year::min() / 1 / 1));
  const auto latest = Instant(date::sys_days(date::year::max() / 12 / 31) + hours(24) - milliseconds(1));
  if (anchor < earliest || anchor > latest) return std::nullopt;
  const Fields a = fields_at(anchor, zone);
  const auto start = floor<minutes>(after);
  for (std::int64_t k = 1; k <= window_minutes; ++k) {
    const Instant candidate = start + minutes(k);
    if (candidate < earliest || candidate > latest) continue;
    const Fields c = fields_at(candidate, zone);

    if (!rule.by_minute.empty() ? !contains(rule.by_minute, c.minute)
                                : rule.freq != Frequency::minutely && c.minute != a.minute)
      continue;
    if (!rule.by_hour.empty() ? !contains(rule.by_hour, c.hour) : rule.freq >= Frequency::daily && c.hour != a.hour)
      continue;
    if (!rule.by_day.empty() ? !contains(rule.by_day, c.weekday)
                             : rule.freq == Frequency::weekly && c.weekday != a.weekday)
      continue;
    if (!rule.by_month_day.empty() ? !contains(rule.by_month_day, c.month_day)
                                   : rule.freq == Frequency::monthly && rule.by_day.empty() && c.month_day != a.month_day)
      continue;
    if (rule.interval > 1) {
      std::int64_t d = 0;
      const auto whole_seconds = duration_cast<seconds>(candidate - anchor).count();  // truncates toward zero
      switch (rule.freq) {
        case Frequency::minutely: d = whole_seconds / 60; break;
        case Frequency::hourly: d = whole_seconds / 3600; break;
        case Frequency::daily: d = (c.date - a.date).count(); break;
        case Frequency::weekly: {
          const auto monday = [](date::local_days day) {
            return day - date::days(date::weekday(day).iso_encoding() - 1);
          };
          d = (monday(c.date) - monday(a.date)).count() / 7;
          break;
        }
        case Frequency::monthly: d = (c.year * 12LL + c.month) - (a.year * 12LL + a.month); break;
      }
      auto remainder = d % rule.interval;
      if (remainder < 0) remainder += rule.interval;
      if (remainder != 0) continue;
    }
    return candidate;
  }
  return std::nullopt;
}

}  // namespace schedule
