#include "workspace/bridge/tool_args.hpp"

#include <algorithm>

namespace workspace::tool_args {

using platform::json::Json;

namespace {

std::optional<std::uint64_t> whole_number(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

const Json& member(const Json& args, const char* key) {
  static const Json null_value;
  if (!args.is_object()) return null_value;
  auto found = args.find(key);
  return found == args.end() ? null_value : *found;
}

std::optional<std::uint32_t> terminal(const Json& args) {
  auto id = whole_number(member(args, "id"));
  if (!id || *id > 0xffffffffu) return std::nullopt;
  return static_cast<std::uint32_t>(*id);
}

std::size_t lines(const Json& args) {
  auto lines = whole_number(member(args, "lines"));
  return lines ? static_cast<std::size_t>(std::min<std::uint64_t>(*lines, 2000)) : 200;
}

std::chrono::milliseconds wait(const Json& args) {
  auto wait = whole_number(member(args, "wait_ms"));
  return std::chrono::milliseconds{wait ? static_cast<std::int64_t>(std::min<std::uint64_t>(*wait, 30000)) : 10000};
}

}  // namespace workspace::tool_args
