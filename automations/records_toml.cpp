// The `automation.toml` form of an automation: read through toml++, written by hand
// because toml++ orders a table's keys by name and the file keeps declaration order.
#include <fmt/format.h>

#include <toml++/toml.h>

#include "automations/decode.hpp"
#include "automations/records.hpp"
#include "automations/text.hpp"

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
// each becomes U+FFFD rather than making the whole record unwritable.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
          if (c < 0x20 || c == 0x7F)
            out += fmt::format("\\u{:04X}", c);
          else
            out += static_cast<char>(c);
      }
      ++at;
      continue;
    }
    // Copy the longest valid sequence starting here, or one replacement character.
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (at + length <= text.size() && text::is_valid_utf8(text.substr(at, length))) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++at;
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
