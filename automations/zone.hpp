// The time zone in which rules are matched. A thin handle on the date library's zone
// database that also stands for UTC when no database can be found at all.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace date {
class time_zone;
}

namespace automations {

class Zone {
 public:
  // UTC.
  Zone() = default;
  // The zone named `name` ("America/New_York"), or none when the database lacks it.
  static std::optional<Zone> named(std::string_view name);
  // `TZ` when it names a zone (a leading ":" allowed), else the system's zone, else UTC.
  // Looked up afresh on every call: the setting may change while the app runs.
  static Zone local();
  static Zone utc() { return Zone{}; }

  // The offset in force at `instant` and the span [begin, end) in which it holds.
  struct Span {
    std::chrono::sys_seconds begin;
    std::chrono::sys_seconds end;
    std::chrono::seconds offset;
  };
  Span span_at(std::chrono::sys_seconds instant) const;
  std::chrono::seconds offset_at(std::chrono::sys_seconds instant) const { return span_at(instant).offset; }

  std::string_view name() const;

 private:
  explicit Zone(const date::time_zone* zone) : zone_(zone) {}
  const date::time_zone* zone_ = nullptr;  // the database owns it for the whole process
};

}  // namespace automations
