// The next-occurrence search against the plain minute-by-minute search on rules
// the page writes and rules built to hurt. The scheduler runs the search for every
// automation every 10 seconds, and the page waits on it when it lists them.
// Goals: identical results, at least 100x faster on rules that never match, and
// never slower on any rule. For each rule the two searches run in turn, five
// times, and the median of the pairs' ratios is judged.
#include <chrono>
#include <cstdio>
#include <string>

#include "automations/reference_search.hpp"
#include "automations/rule.hpp"
#include "bench/interleaved.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using schedule::Instant;
using schedule::Rule;

struct Case {
  const char* zone;
  const char* rule;
  bool never;  // no occurrence in the window
};

const Case cases[] = {
    {"Europe/Berlin", "FREQ=HOURLY;BYMINUTE=30", false},
    {"Europe/Berlin", "FREQ=HOURLY;INTERVAL=2;BYMINUTE=30", false},
    {"Europe/Berlin", "FREQ=DAILY;BYHOUR=9;BYMINUTE=0", false},
    {"America/New_York", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9;BYMINUTE=0", false},
    {"America/New_York", "FREQ=WEEKLY;BYDAY=MO;BYHOUR=9;BYMINUTE=0", false},
    {"UTC", "FREQ=MINUTELY", false},
    {"UTC", "FREQ=MINUTELY;INTERVAL=15", false},
    {"Australia/Lord_Howe", "FREQ=DAILY;BYHOUR=2;BYMINUTE=15", false},
    {"America/New_York", "FREQ=MONTHLY", false},
    {"Europe/London", "FREQ=MONTHLY;BYMONTHDAY=31", false},
    {"Asia/Kolkata", "FREQ=WEEKLY;INTERVAL=3;BYDAY=SU", false},
    {"UTC", "FREQ=MONTHLY;BYMONTHDAY=29;BYHOUR=23;BYMINUTE=59;INTERVAL=12", false},
    {"Pacific/Chatham", "FREQ=DAILY;INTERVAL=7;BYHOUR=0,12;BYMINUTE=45", false},
    {"UTC", "FREQ=HOURLY;INTERVAL=997", false},
    {"UTC", "FREQ=MONTHLY;BYMONTHDAY=0", true},
    {"UTC", "FREQ=MONTHLY;INTERVAL=40", true},
    {"Europe/Berlin", "FREQ=MINUTELY;INTERVAL=9223372036854775807", true},
    {"America/New_York", "FREQ=DAILY;INTERVAL=2000", true},
    {"UTC", "FREQ=WEEKLY;INTERVAL=200;BYDAY=MO", true},
    {"Europe/Berlin", "FREQ=MONTHLY;INTERVAL=27;BYMONTHDAY=31", true},
};

// Mean seconds per call, over at least `floor_seconds` of calls.
template <class F>
double seconds_per_call(F call, double floor_seconds) {
  int calls = 0;
  const auto begin = Clock::now();
  std::chrono::duration<double> spent{};
  do {
    call();
    ++calls;
    spent = Clock::now() - begin;
  } while (spent.count() < floor_seconds);
  return spent.count() / calls;
}

std::string show(const std::optional<Instant>& instant) {
  if (!instant) return "none";
  return std::to_string(instant->time_since_epoch().count());
}

}  // namespace

int main() {
  // After the anchor by a year and a bit, at an odd second: a realistic "now".
  const Instant anchor{std::chrono::milliseconds(1'736'326'845'123LL)};
  const Instant after = anchor + std::chrono::hours(24 * 400) + std::chrono::seconds(17);
  bool ok = true;
  double worst_never = 1e300, worst_any = 1e300, slowest = 0;
  // Each run calls the search for this long: far above the clock's resolution.
  constexpr double run_seconds = 0.02;
  std::printf("%-70s %12s %12s %9s  %s\n", "rule", "fast (us)", "plain (us)", "ratio", "each pair's ratio");
  for (const auto& c : cases) {
    const auto zone = automations::Zone::named(c.zone);
    if (!zone) {
      std::printf("missing time zone %s\n", c.zone);
      return 1;
    }
    const auto rule = Rule::parse(c.rule);
    if (!rule) {
      std::printf("%s does not parse: %s\n", c.rule, rule.error().c_str());
      return 1;
    }
    const auto fast = rule->next_in(after, anchor, *zone);
    const auto plain = schedule::reference_next_in(*rule, after, anchor, *zone);
    if (fast != plain || fast.has_value() == c.never) {
      std::printf("%s in %s: fast %s, plain %s\n", c.rule, c.zone, show(fast).c_str(), show(plain).c_str());
      ok = false;
    }
    // The plain search is the floor here: the fast one must beat it.
    const auto runs = bench::interleaved(
        [&] { return seconds_per_call([&] { (void)schedule::reference_next_in(*rule, after, anchor, *zone); },
                                      run_seconds); },
        [&] { return seconds_per_call([&] { (void)rule->next_in(after, anchor, *zone); }, run_seconds); });
    const auto ratios = bench::ratios(runs.floor, runs.subject);
    const double fast_s = bench::median(runs.subject);
    const double ratio = bench::median(ratios);
    std::string each;
    for (double r : ratios) {
      char text[32];
      std::snprintf(text, sizeof text, " %.1f", r);
      each += text;
    }
    std::printf("%-70s %12.1f %12.1f %9.1f %s\n", (std::string(c.rule) + " (" + c.zone + ")").c_str(), fast_s * 1e6,
                bench::median(runs.floor) * 1e6, ratio, each.c_str());
    worst_any = std::min(worst_any, ratio);
    slowest = std::max(slowest, fast_s);
    if (c.never) worst_never = std::min(worst_never, ratio);
  }
  std::printf("medians of five pairs; never-matching rules: worst %.0fx faster (floor 100x)\n", worst_never);
  std::printf("every rule: worst %.1fx (floor 1x); slowest search %.3f ms\n", worst_any, slowest * 1e3);
  ok = ok && worst_never >= 100 && worst_any >= 1;
  std::printf("%s\n", ok ? "ok" : "BELOW THE FLOOR");
  return ok ? 0 : 1;
}
