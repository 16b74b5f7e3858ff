// The plain search: every whole minute of the window converted to local time and
// tested one by one. Too slow for the scheduler; kept as the yardstick that the fast
// search in occurrence.cpp must agree with (tests) and beat (benchmark).
#pragma once

#include <cstdint>
#include <optional>

#include "automations/rule.hpp"

namespace schedule {

// Searches `window_minutes` minutes after `after`, the fast search's window unless told otherwise.
std::optional<Instant> reference_next_in(const Rule& rule, Instant after, Instant anchor, const automations::Zone& zone,
                                         std::int64_t window_minutes = search_window_minutes);

}  // namespace schedule
