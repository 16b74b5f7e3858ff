#include "platform/command/command.hpp"

#include <fmt/format.h>

namespace app {

namespace detail {

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::string: return fmt::format("string {}", platform::json::dump(value));
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", platform::json::dump(value));
    case Json::value_t::number_float: return fmt::format("floating point `{}`", platform::json::dump(value));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

tl::expected<std::int64_t, std::string> integer(const Json& value, std::int64_t min, std::uint64_t max,
                                                std::string_view expected) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (max != 0 && v > max) return tl::unexpected(fmt::format("invalid value: integer `{}`, expected {}", v, expected));
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    // A positive value may be stored signed (built in code rather than parsed).
    const bool too_big = v > 0 && max != 0 && static_cast<std::uint64_t>(v) > max;
    if (v < min || too_big) return tl::unexpected(fmt::format("invalid value: integer `{}`, expected {}", v, expected));
    return v;
  }
  return tl::unexpected(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

}  // namespace detail

const Json* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto found = object_.find(key);
  return found == object_.end() ? nullptr : &*found;
}

std::string Args::failure(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

}  // namespace app
