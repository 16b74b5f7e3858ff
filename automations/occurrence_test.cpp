#include <date/tz.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "automations/records.hpp"
#include "automations/reference_search.hpp"
#include "automations/rule.hpp"

namespace schedule {
namespace {

using namespace std::chrono_literals;
using automations::Zone;

Zone zone(std::string_view name) {
  auto found = Zone::named(name);
  EXPECT_TRUE(found) << name;
  return found.value_or(Zone::utc());
}

// "2025-01-08 09:00:30.250" in the named zone (the earlier instant when it repeats).
Instant local(std::string_view zone_name, const std::string& text) {
  // Read by hand: date::parse trips g++ 12's uninitialised-use warning.
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  const int fields = std::sscanf(text.c_str(), "%d-%u-%u %u:%u:%u.%u", &year, &month, &day, &hour, &minute, &second,
                                 &millisecond);
  EXPECT_GE(fields, 6) << text;
  const auto time = date::local_days(date::year(year) / month / day) + std::chrono::hours(hour) +
                    std::chrono::minutes(minute) + std::chrono::seconds(second) +
                    std::chrono::milliseconds(millisecond);
  const auto* tz = date::locate_zone(zone_name);
  return std::chrono::floor<std::chrono::milliseconds>(tz->to_sys(time, date::choose::earliest));
}

std::string show(std::string_view zone_name, Instant instant) {
  return date::format("%F %R %Z", date::make_zoned(date::locate_zone(zone_name),
                                                   std::chrono::floor<std::chrono::minutes>(instant)));
}

std::optional<Rule> rule(std::string_view text) {
  auto parsed = Rule::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error();
  return parsed ? std::optional<Rule>(*parsed) : std::nullopt;
}

TEST(NextOccurrence, SequencesFromAnchors) {
  struct Case {
    std::string zone, rule, anchor;
    std::vector<std::string> expected;  // searching onward from the anchor
  } cases[] = {
      {"UTC", "FREQ=HOURLY;INTERVAL=2", "2025-01-08 10:07:30",
       {"2025-01-08 11:07 UTC", "2025-01-08 13:07 UTC", "2025-01-08 15:07 UTC", "2025-01-08 17:07 UTC"}},
      {"UTC", "FREQ=MINUTELY;INTERVAL=15", "2025-01-08 10:00:30",
       {"2025-01-08 10:01 UTC", "2025-01-08 10:16 UTC", "2025-01-08 10:31 UTC"}},
      {"UTC", "FREQ=HOURLY;INTERVAL=2;BYMINUTE=0", "2025-01-08 10:07:30",
       {"2025-01-08 11:00 UTC", "2025-01-08 13:00 UTC", "2025-01-08 15:00 UTC"}},
      {"Europe/Berlin", "FREQ=MONTHLY", "2025-01-31 09:15:00",
       {"2025-03-31 09:15 CEST", "2025-05-31 09:15 CEST", "2025-07-31 09:15 CEST", "2025-08-31 09:15 CEST",
        "2025-10-31 09:15 CET", "2025-12-31 09:15 CET"}},
      {"America/New_York", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR", "2025-01-08 09:00:00",
       {"2025-01-10 09:00 EST", "2025-01-20 09:00 EST", "2025-01-24 09:00 EST", "2025-02-03 09:00 EST",
        "2025-02-07 09:00 EST"}},
      {"America/New_York", "FREQ=DAILY", "2025-03-07 09:30:00",
       {"2025-03-08 09:30 EST", "2025-03-09 09:30 EDT", "2025-03-10 09:30 EDT"}},
      {"UTC", "FREQ=WEEKLY", "2025-01-08 09:00:00", {"2025-01-15 09:00 UTC", "2025-01-22 09:00 UTC"}},
      {"UTC", "FREQ=HOURLY", "2025-01-08 09:20:59", {"2025-01-08 10:20 UTC", "2025-01-08 11:20 UTC"}},
      {"UTC", "FREQ=MINUTELY", "2025-01-08 09:20:59", {"2025-01-08 09:21 UTC", "2025-01-08 09:22 UTC"}},
      {"UTC", "FREQ=MONTHLY;BYDAY=MO", "2025-01-08 09:00:00",
       {"2025-01-13 09:00 UTC", "2025-01-20 09:00 UTC", "2025-01-27 09:00 UTC", "2025-02-03 09:00 UTC"}},
      {"UTC", "FREQ=DAILY;INTERVAL=3;BYHOUR=8,20;BYMINUTE=0", "2025-01-08 09:00:00",
       {"2025-01-08 20:00 UTC", "2025-01-11 08:00 UTC", "2025-01-11 20:00 UTC"}},
      {"UTC", "FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=1,15", "2025-01-08 09:00:00",
       {"2025-01-15 09:00 UTC", "2025-03-01 09:00 UTC", "2025-03-15 09:00 UTC"}},
      // Spring gap: 02:30 does not exist on 9 March in New York.
      {"America/New_York", "FREQ=DAILY;BYHOUR=2;BYMINUTE=30", "2025-03-07 12:00:00",
       {"2025-03-08 02:30 EST", "2025-03-10 02:30 EDT"}},
      // Autumn overlap: 01:30 happens twice on 2 November in New York, the earlier first.
      {"America/New_York", "FREQ=DAILY;BYHOUR=1;BYMINUTE=30", "2025-11-01 12:00:00",
       {"2025-11-02 01:30 EDT", "2025-11-02 01:30 EST", "2025-11-03 01:30 EST"}},
      {"America/New_York", "FREQ=HOURLY;BYMINUTE=30", "2025-11-02 00:00:00",
       {"2025-11-02 00:30 EDT", "2025-11-02 01:30 EDT", "2025-11-02 01:30 EST", "2025-11-02 02:30 EST"}},
      // Elapsed-time intervals run straight through the change.
      {"America/New_York", "FREQ=HOURLY;INTERVAL=2", "2025-03-09 00:10:00",
       {"2025-03-09 03:10 EDT", "2025-03-09 05:10 EDT"}},
      {"Europe/Berlin", "FREQ=DAILY;BYHOUR=2;BYMINUTE=30", "2025-03-29 12:00:00",
       {"2025-03-31 02:30 CEST"}},
      {"Europe/Berlin", "FREQ=DAILY;BYHOUR=2;BYMINUTE=30", "2025-10-25 12:00:00",
       {"2025-10-26 02:30 CEST", "2025-10-26 02:30 CET", "2025-10-27 02:30 CET"}},
      // Lord Howe moves its clocks by half an hour.
      {"Australia/Lord_Howe", "FREQ=DAILY;BYHOUR=2;BYMINUTE=15", "2025-10-04 12:00:00",
       {"2025-10-06 02:15 +11"}},
      {"Australia/Lord_Howe", "FREQ=DAILY;BYHOUR=1;BYMINUTE=45", "2025-04-05 12:00:00",
       {"2025-04-06 01:45 +11", "2025-04-06 01:45 +1030", "2025-04-07 01:45 +1030"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone + " " + c.rule + " from " + c.anchor);
    const auto r = rule(c.rule);
    ASSERT_TRUE(r);
    const auto z = zone(c.zone);
    const auto anchor = local(c.zone, c.anchor);
    Instant after = anchor;
    for (const auto& expected : c.expected) {
      const auto next = r->next_in(after, anchor, z);
      ASSERT_TRUE(next) << "expected " << expected;
      EXPECT_EQ(show(c.zone, *next), expected);
      EXPECT_EQ(next, reference_next_in(*r, after, anchor, z));
      after = *next;
    }
  }
}

TEST(NextOccurrence, BoundariesOfTheSearch) {
  const auto utc = Zone::utc();
  const auto daily_nine = *Rule::parse("FREQ=DAILY;BYHOUR=9;BYMINUTE=0");
  // Occurrences 40 months apart, so only one can fall inside an 800-day window.
  const auto every_40_months = *Rule::parse("FREQ=MONTHLY;INTERVAL=40");
  const auto anchor = local("UTC", "2025-01-01 00:00:00");
  const auto nine = local("UTC", "2025-01-08 09:00:00");
  const auto forty_months_on = local("UTC", "2028-05-01 00:00:00");
  constexpr auto window = std::chrono::minutes(search_window_minutes);
  struct Case {
    std::string name;
    Rule rule;
    Instant after;
    std::optional<Instant> expected;
  } cases[] = {
      {"just before the due minute", daily_nine, nine - 1ms, nine},
      {"exactly on the due minute", daily_nine, nine, nine + 24h},
      {"inside the due minute", daily_nine, nine + 59s, nine + 24h},
      {"after before the anchor", daily_nine, anchor - 48h, local("UTC", "2024-12-30 09:00:00")},
      {"match in the window's last minute", every_40_months, forty_months_on - window, forty_months_on},
      {"match in the last minute, after with seconds", every_40_months, forty_months_on - window + 59s + 999ms,
       forty_months_on},
      {"match one minute past the window", every_40_months, forty_months_on - window - 1min, std::nullopt},
      {"month day 0 never occurs", *Rule::parse("FREQ=MONTHLY;BYMONTHDAY=0"), anchor, std::nullopt},
      {"more than 800 days away", every_40_months, anchor, std::nullopt},
      {"40 months from the anchor", every_40_months, anchor + 24h * 500, forty_months_on},
      {"huge elapsed interval", *Rule::parse("FREQ=MINUTELY;INTERVAL=9223372036854775807"), anchor, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rule.next_in(c.after, anchor, utc), c.expected);
    EXPECT_EQ(reference_next_in(c.rule, c.after, anchor, utc), c.expected);
  }
}

TEST(NextOccurrence, OfAnAutomation) {
  automations::Automation automation;
  automation.created_at = std::chrono::floor<std::chrono::milliseconds>(local("UTC", "2025-01-08 10:07:30.250"))
                              .time_since_epoch()
                              .count();
  const auto after = local("UTC", "2025-01-08 12:00:00");
  struct Case {
    std::string rrule;
    std::int64_t created_at;
    std::optional<Instant> expected;
  } cases[] = {
      {"FREQ=HOURLY;INTERVAL=2", automation.created_at, local("UTC", "2025-01-08 13:07:00")},
      {"FREQ=HOURLY;INTERVAL=2;BYMINUTE=", automation.created_at, std::nullopt},
      {"not a rule", automation.created_at, std::nullopt},
      {"FREQ=DAILY", std::numeric_limits<std::int64_t>::max(), std::nullopt},
      {"FREQ=DAILY", std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {"FREQ=DAILY", -1, local("UTC", "2025-01-08 23:59:00")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rrule);
    automation.rrule = c.rrule;
    automation.created_at = c.created_at;
    EXPECT_EQ(scheduler::next_occurrence(automation, after, Zone::utc()), c.expected);
  }
}

// Sets TZ for one test and puts the old value back.
class ScopedTz {
 public:
  explicit ScopedTz(const char* value) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    value ? setenv("TZ", value, 1) : unsetenv("TZ");
  }
  ~ScopedTz() { old_ ? setenv("TZ", old_->c_str(), 1) : unsetenv("TZ"); }

 private:
  std::optional<std::string> old_;
};

TEST(LocalZone, TakenFromTzWhenItNamesAZone) {
  const auto system = [] {
    ScopedTz none(nullptr);
    return std::string(Zone::local().name());
  }();
  struct Case {
    const char* tz;
    std::string expected;
  } cases[] = {
      {"America/New_York", "America/New_York"},
      {":Europe/Berlin", "Europe/Berlin"},
      {"Not/A_Zone", system},
      {"", system},
      {"../../../etc/passwd", system},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedTz tz(c.tz);
    EXPECT_EQ(Zone::local().name(), c.expected);
  }
  ScopedTz tz("America/New_York");
  const auto rule = *Rule::parse("FREQ=DAILY;BYHOUR=9;BYMINUTE=0");
  const auto anchor = local("UTC", "2026-07-01 00:00:00");
  EXPECT_EQ(rule.next_after(anchor, anchor), local("America/New_York", "2026-07-01 09:00:00"));
}

TEST(LocalZone, OffsetsComeFromTheSystemDatabase) {
  const auto new_york = zone("America/New_York");
  EXPECT_EQ(new_york.offset_at(std::chrono::floor<std::chrono::seconds>(local("UTC", "2026-01-15 12:00:00"))), -5h);
  EXPECT_EQ(new_york.offset_at(std::chrono::floor<std::chrono::seconds>(local("UTC", "2026-07-15 12:00:00"))), -4h);
  EXPECT_EQ(zone("Australia/Lord_Howe")
                .offset_at(std::chrono::floor<std::chrono::seconds>(local("UTC", "2026-01-15 12:00:00"))),
            11h);
}

// The fast search against the plain one, on rules, anchors and instants drawn at random.
TEST(NextOccurrence, AgreesWithTheReferenceSearch) {
  std::mt19937_64 random(20251216);
  auto pick = [&](auto lo, auto hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(random); };
  const char* zones[] = {"UTC", "America/New_York", "Europe/Berlin", "Australia/Lord_Howe", "Asia/Kolkata",
                         "America/St_Johns", "Pacific/Chatham", "Europe/London"};
  const char* freqs[] = {"MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY"};
  const char* days[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  auto list = [&](int count, int max) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(pick(0, max));
    return text;
  };
  const std::int64_t intervals[] = {1, 1, 1, 2, 3, 5, 7, 13, 40, 1000, 100000};
  for (int round = 0; round < 400; ++round) {
    std::string text = std::string("FREQ=") + freqs[pick(0, 4)];
    if (pick(0, 2) == 0) text += ";INTERVAL=" + std::to_string(intervals[pick(0, 10)]);
    if (pick(0, 3) == 0) text += ";BYMINUTE=" + list(static_cast<int>(pick(1, 3)), 59);
    if (pick(0, 3) == 0) text += ";BYHOUR=" + list(static_cast<int>(pick(1, 3)), 23);
    if (pick(0, 4) == 0) {
      text += ";BYDAY=";
      for (int i = 0, n = static_cast<int>(pick(1, 3)); i < n; ++i) text += std::string(i ? "," : "") + days[pick(0, 6)];
    }
    if (pick(0, 4) == 0) text += ";BYMONTHDAY=" + list(static_cast<int>(pick(1, 2)), 31);
    const auto rule = Rule::parse(text);
    ASSERT_TRUE(rule) << text;
    const char* zone_name = zones[pick(0, 7)];
    const auto z = zone(zone_name);

    // Anchors with seconds and milliseconds, around the present and near old odd-second offsets.
    const std::int64_t base = pick(0, 5) == 0 ? -2'700'000'000'000LL : 1'735'689'600'000LL;
    const Instant anchor{std::chrono::milliseconds(base + pick(0, 3LL * 365 * 24 * 3600 * 1000))};
    Instant after;
    switch (pick(0, 3)) {
      case 0: after = anchor; break;
      case 1: after = anchor - std::chrono::milliseconds(pick(1, 40LL * 24 * 3600 * 1000)); break;
      case 2: after = anchor + std::chrono::milliseconds(pick(1, 400LL * 24 * 3600 * 1000)); break;
      default: after = std::chrono::floor<std::chrono::minutes>(anchor) + std::chrono::minutes(pick(-3, 3)); break;
    }
    SCOPED_TRACE(text + " in " + zone_name + " anchor " + date::format("%F %T", anchor) + " after " +
                 date::format("%F %T", after));
    const auto fast = rule->next_in(after, anchor, z);
    const auto reference = reference_next_in(*rule, after, anchor, z);
    ASSERT_EQ(fast, reference) << "fast " << (fast ? date::format("%F %T", *fast) : "none") << " reference "
                               << (reference ? date::format("%F %T", *reference) : "none");
  }
}

}  // namespace
}  // namespace schedule
