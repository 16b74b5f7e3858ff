#include "automations/rule.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "platform/json/json.hpp"

namespace schedule {
namespace {

using platform::text::trim;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// One optional sign, then decimal digits that fit a signed 64-bit integer.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!all_digits(text)) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative && magnitude > limit) return std::nullopt;
  if (negative && magnitude > limit + 1) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace

tl::expected<std::vector<std::uint32_t>, std::string> parse_numbers(std::string_view text, std::uint32_t max) {
  std::vector<std::uint32_t> numbers;
  for (const auto item : split(text, ',')) {
    auto digits = trim(item);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint32_t number = 0;
    const bool ok = all_digits(digits) &&
                    std::from_chars(digits.data(), digits.data() + digits.size(), number).ec == std::errc{} &&
                    number <= max;
    if (!ok) return tl::unexpected(fmt::format("invalid value `{}`", item));
    numbers.push_back(number);
  }
  return numbers;
}

tl::expected<Weekday, std::string> parse_weekday(std::string_view text) {
  static constexpr std::string_view codes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  const auto item = trim(text);
  for (std::size_t i = 0; i < std::size(codes); ++i)
    if (item == codes[i]) return static_cast<Weekday>(i);
  return tl::unexpected(fmt::format("invalid weekday `{}`", item));
}

tl::expected<Rule, std::string> Rule::parse(std::string_view text) {
  auto rest = trim(text);
  constexpr std::string_view prefix = "RRULE:";
  while (rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size());

  Rule rule;
  bool has_freq = false;
  for (const auto part : split(rest, ';')) {
    if (trim(part).empty()) continue;
    const auto equals = part.find('=');
    if (equals == std::string_view::npos) return tl::unexpected(fmt::format("invalid rule part `{}`", part));
    const auto key = trim(part.substr(0, equals));
    const auto value = part.substr(equals + 1);

    if (key == "FREQ") {
      static constexpr std::string_view names[] = {"MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY"};
      const auto name = trim(value);
      std::size_t i = 0;
      while (i < std::size(names) && names[i] != name) ++i;
      if (i == std::size(names)) return tl::unexpected(fmt::format("unsupported FREQ `{}`", name));
      rule.freq = static_cast<Frequency>(i);
      has_freq = true;
    } else if (key == "INTERVAL") {
      const auto number = parse_i64(trim(value));
      if (!number || *number <= 0) return tl::unexpected(fmt::format("invalid INTERVAL `{}`", value));
      rule.interval = *number;
    } else if (key == "BYDAY") {
      std::vector<Weekday> days;
      for (const auto item : split(value, ',')) {
        auto day = parse_weekday(item);
        if (!day) return tl::unexpected(day.error());
        days.push_back(*day);
      }
      rule.by_day = std::move(days);
    } else if (key == "BYHOUR" || key == "BYMINUTE" || key == "BYMONTHDAY") {
      const std::uint32_t max = key == "BYHOUR" ? 23 : key == "BYMINUTE" ? 59 : 31;
      auto numbers = parse_numbers(value, max);
      if (!numbers) return tl::unexpected(numbers.error());
      (key == "BYHOUR" ? rule.by_hour : key == "BYMINUTE" ? rule.by_minute : rule.by_month_day) = std::move(*numbers);
    } else if (key == "BYSECOND") {
      // Accepted so that rules copied from calendar tools keep working; whole minutes only.
    } else {
      return tl::unexpected(fmt::format("unsupported rule part `{}`", key));
    }
  }
  if (!has_freq) return tl::unexpected(std::string("rule needs a FREQ"));
  return rule;
}

}  // namespace schedule
