#include "platform/json/json.hpp"

#include <exception>
#include <set>
#include <vector>

namespace platform::json {
namespace {

template <class Value>
std::string dump_value(const Value& value) {
  // `replace` keeps a stray invalid byte in a harness string from turning a
  // whole message into an exception at the moment we write it.
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

template <class Value>
tl::expected<Value, std::string> parse_value(std::string_view text) {
  Value result;
  nlohmann::detail::json_sax_dom_parser<Value> tree{result, false};
  if (auto parsed = sax_parse<Value>(text, tree); !parsed) return tl::unexpected(std::move(parsed.error()));
  return result;
}

// Thrown out of the parser callback; the parser does not catch it.
struct DuplicateKey {
  std::string key;
};

}  // namespace

std::string dump(const Json& value) { return dump_value(value); }
std::string dump(const Record& value) { return dump_value(value); }

tl::expected<Json, std::string> parse(std::string_view text) { return parse_value<Json>(text); }
tl::expected<Record, std::string> parse_record(std::string_view text) { return parse_value<Record>(text); }

tl::expected<Json, std::string> parse(std::string_view text, const Json::parser_callback_t& callback) {
  Json result;
  nlohmann::detail::json_sax_dom_callback_parser<Json> tree{result, callback, false};
  if (auto parsed = sax_parse<Json>(text, tree); !parsed) return tl::unexpected(std::move(parsed.error()));
  // A value the callback dropped at the top reads as no value at all.
  if (result.is_discarded()) return Json{};
  return result;
}

tl::expected<Json, std::string> parse_unique_keys(std::string_view text) {
  // One set of seen keys per open object; arrays push nothing, so the top of
  // the stack is always the innermost object when a key event arrives.
  std::vector<std::set<std::string>> open;
  auto callback = [&open](int, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case Json::parse_event_t::key: {
        auto key = parsed.get<std::string>();
        if (!open.empty() && !open.back().insert(key).second) throw DuplicateKey{std::move(key)};
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return parse(text, callback);
  } catch (const DuplicateKey& d) {
    return tl::unexpected("duplicate field `" + d.key + "`");
  }
}

}  // namespace platform::json
