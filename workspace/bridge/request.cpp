#include "workspace/bridge/request.hpp"

namespace workspace::bridge {

using platform::json::Json;

bool same_token(std::string_view given, std::string_view token) noexcept {
  if (given.size() != token.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  return difference == 0;
}

std::optional<Json> checked_request(std::string_view token, std::string_view line) {
  if (!platform::text::is_valid_utf8(line)) return std::nullopt;
  auto parsed = platform::json::parse(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto given = parsed->find("token");
  if (given == parsed->end() || !given->is_string()) return std::nullopt;
  if (!same_token(given->get_ref<const std::string&>(), token)) return std::nullopt;
  return std::move(*parsed);
}

Asked asked_of(Json request) {
  Asked asked;
  if (auto guard = request.find("guard"); guard != request.end() && guard->is_string()) {
    asked.guard = guard->get<std::string>();
    return asked;
  }
  if (auto tool = request.find("tool"); tool != request.end() && tool->is_string()) asked.tool = tool->get<std::string>();
  if (auto args = request.find("args"); args != request.end()) asked.args = std::move(*args);
  return asked;
}

}  // namespace workspace::bridge
