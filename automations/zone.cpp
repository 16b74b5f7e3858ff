#include "automations/zone.hpp"

#include <date/tz.h>

#include <cstdlib>
#include <string>

namespace automations {

std::optional<Zone> Zone::named(std::string_view name) {
  try {
    return Zone(date::locate_zone(name));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Zone Zone::local() {
  if (const char* setting = std::getenv("TZ"); setting != nullptr && *setting != '\0') {
    std::string_view name = setting;
    if (name.front() == ':') name.remove_prefix(1);
    if (auto zone = named(name)) return *zone;
  }
  try {
    return Zone(date::current_zone());
  } catch (const std::exception&) {
    return Zone{};
  }
}

Zone::Span Zone::span_at(std::chrono::sys_seconds instant) const {
  if (zone_ == nullptr) return {std::chrono::sys_seconds::min(), std::chrono::sys_seconds::max(), {}};
  const auto info = zone_->get_info(instant);
  return {info.begin, info.end, info.offset};
}

std::string_view Zone::name() const { return zone_ == nullptr ? std::string_view("UTC") : zone_->name(); }

}  // namespace automations
