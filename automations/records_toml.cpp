// The `automation.toml` form of an automation: read through toml++, written by hand
// because toml++ orders a table's keys by name and the file keeps declaration order.
#include <fmt/format.h>

#include <toml++/toml.h>

#include "automations/decode.hpp"
#include "automations/records.hpp"
#include "platform/json/json.hpp"

namespace automations {
namespace {

using decode::Value;

Value convert(const toml::node& node) {
  Value value;
  using Kind = Value::Kind;
  switch (node.type()) {
    case toml::node_type::table:
      value.kind = Kind::object;
      for (const auto& [key, item] : *node.as_table()) value.members.emplace_back(std::string(key.str()), convert(item));
      break;
    case toml::node_type::array:
      value.kind = Kind::array;
      for (const auto& item : *node.as_array()) value.items.push_back(convert(item));
      break;
    case toml::node_type::string: value.kind = Kind::string, value.text = node.as_string()->get(); break;
    case toml::node_type::integer: value.kind = Kind::integer, value.integer = node.as_integer()->get(); break;
    case toml::node_type::floating_point:
      value.kind = Kind::floating, value.floating = node.as_floating_point()->get();
      break;
    case toml::node_type::boolean: value.kind = Kind::boolean, value.boolean = node.as_boolean()->get(); break;
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
    case toml::node_type::none: value.kind = Kind::datetime; break;
  }
  return value;
}

// A TOML basic string. Bytes that are not UTF-8 cannot appear in a TOML file, so
// each bad sequence becomes U+FFFD rather than making the whole record unwritable.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : platform::text::lossy_utf8(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if ((static_cast<unsigned char>(c) < 0x20) || c == 0x7F)
          out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  return out + "\"";
}

}  // namespace

tl::expected<Automation, std::string> automation_from_toml(std::string_view text) {
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return tl::unexpected(fmt::format("{} at line {} column {}", e.description(), e.source().begin.line,
                                      e.source().begin.column));
  }
  return decode::automation(convert(table), decode::Source::toml);
}

std::string to_toml(const Automation& a) {
  std::string out;
  auto line = [&](std::string_view key, const std::string& value) { out += fmt::format("{} = {}\n", key, value); };
  line("version", std::to_string(a.version));
  line("id", toml_string(a.id));
  line("kind", toml_string(a.kind));
  line("name", toml_string(a.name));
  line("prompt", toml_string(a.prompt));
  line("status", toml_string(to_text(a.status)));
  line("rrule", toml_string(a.rrule));
  if (a.model) line("model", toml_string(*a.model));
  if (a.reasoning_effort) line("reasoning_effort", toml_string(*a.reasoning_effort));
  line("access", toml_string(to_text(a.access)));
  std::string cwds = "[";
  for (std::size_t i = 0; i < a.cwds.size(); ++i) cwds += (i ? ", " : "") + toml_string(a.cwds[i]);
  line("cwds", cwds + "]");
  line("created_at", std::to_string(a.created_at));
  line("updated_at", std::to_string(a.updated_at));
  return out;
}

}  // namespace automations
