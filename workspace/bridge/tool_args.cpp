#include "workspace/bridge/tool_args.hpp"

#include <algorithm>
#include <cstdint>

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

std::optional<std::uint64_t> element(const Json& args) {
  const Json& found = member(args, "element");
  if (!found.is_number_integer()) return std::nullopt;
  if (found.is_number_unsigned()) return found.get<std::uint64_t>();
  auto value = found.get<std::int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

std::optional<double> number(const Json& args, const char* key) {
  const Json& found = member(args, key);
  if (!found.is_number()) return std::nullopt;
  return found.get<double>();
}

std::optional<std::string> text(const Json& args, const char* key) {
  const Json& found = member(args, key);
  if (!found.is_string()) return std::nullopt;
  return found.get<std::string>();
}

std::string compact(const Json& args, const char* key) { return platform::json::dump(member(args, key)); }

std::int64_t pixels(const Json& args) {
  constexpr std::int64_t fallback = 600, limit = 20000;
  const Json& found = member(args, "pixels");
  if (!found.is_number_integer()) return fallback;
  std::int64_t pixels;
  if (found.is_number_unsigned()) {
    auto value = found.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return fallback;
    pixels = static_cast<std::int64_t>(value);
  } else {
    pixels = found.get<std::int64_t>();
  }
  return std::clamp(pixels, -limit, limit);
}

}  // namespace workspace::tool_args

namespace workspace {

std::string resolve_path(const std::optional<std::string>& root, const std::string& path) {
  const bool alone = !root || root->empty() || path.starts_with('/');
  const std::string joined = alone ? path : *root + "/" + path;
  const bool absolute = joined.starts_with('/');

  // Components as the platform's path rules see them: a "." counts only at
  // the very start of a relative path; ".." is kept as it is.
  std::string out = absolute ? "/" : "";
  bool first = true;
  std::size_t at = 0;
  while (at <= joined.size()) {
    auto end = joined.find('/', at);
    if (end == std::string::npos) end = joined.size();
    std::string_view part{joined.data() + at, end - at};
    const bool leading_dot = part == "." && at == 0 && !absolute;
    if (!part.empty() && (part != "." || leading_dot)) {
      if (!first) out += '/';
      out += part;
      first = false;
    }
    at = end + 1;
  }
  return platform::text::lossy_utf8(out);
}

}  // namespace workspace
