// A recurrence rule into the rule parser and the next-occurrence search. For
// a rule that parses, the fast search must agree with the plain minute-by-
// minute search on a short window after a point the input picks.
#include <chrono>

#include "automations/reference_search.hpp"
#include "automations/rule.hpp"
#include "automations/zone.hpp"
#include "platform/fuzz/fuzz.hpp"

namespace {

constexpr std::int64_t window_minutes = 3 * 24 * 60;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono;
  platform::fuzz::Input input(data, size);
  // 2000-01-01 plus up to about 68 years, in seconds; the anchor up to a year before `after`.
  const auto after = schedule::Instant(seconds(946'684'800 + static_cast<std::int64_t>(input.number(4) % 2'145'000'000)));
  const auto anchor = after - seconds(static_cast<std::int64_t>(input.number(3) % 31'536'000));
  static const auto zones = [] {
    std::vector<automations::Zone> out{automations::Zone::utc()};
    for (const char* name : {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe", "Asia/Kathmandu"})
      if (auto zone = automations::Zone::named(name)) out.push_back(*zone);
    return out;
  }();
  const auto& zone = zones[input.byte() % zones.size()];

  auto rule = schedule::Rule::parse(input.rest());
  if (!rule) {
    FUZZ_CHECK(!rule.error().empty());
    return 0;
  }
  const auto fast = rule->next_in(after, anchor, zone);
  if (fast) FUZZ_CHECK(*fast > after);
  const auto reference = schedule::reference_next_in(*rule, after, anchor, zone, window_minutes);
  const auto window_end = floor<minutes>(after) + minutes(window_minutes);
  if (fast && *fast <= window_end) {
    FUZZ_CHECK(reference == fast);
  } else {
    FUZZ_CHECK(!reference);
  }
  return 0;
}
