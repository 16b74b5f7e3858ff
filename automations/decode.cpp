#include "automations/decode.hpp"

#include <fmt/format.h>

#include <limits>

namespace automations::decode {
namespace {

// The JSON reader calls every non-negative number unsigned; the decoders want a
// signed integer wherever one fits, and an unsigned one only past the signed range.
Value unsigned_value(std::uint64_t n) {
  Value v;
  if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    v.kind = Value::Kind::integer, v.integer = static_cast<std::int64_t>(n);
  else
    v.kind = Value::Kind::unsigned_integer, v.unsigned_integer = n;
  return v;
}

template <class J>
Value convert(const J& json) {
  Value value;
  using Kind = Value::Kind;
  switch (json.type()) {
    case J::value_t::null:
    case J::value_t::discarded: value.kind = Kind::null; break;
    case J::value_t::boolean: value.kind = Kind::boolean, value.boolean = json.template get<bool>(); break;
    case J::value_t::number_integer:
      value.kind = Kind::integer, value.integer = json.template get<std::int64_t>();
      break;
    case J::value_t::number_unsigned: value = unsigned_value(json.template get<std::uint64_t>()); break;
    case J::value_t::number_float: value.kind = Kind::floating, value.floating = json.template get<double>(); break;
    case J::value_t::string: value.kind = Kind::string, value.text = json.template get<std::string>(); break;
    case J::value_t::binary: value.kind = Kind::array; break;
    case J::value_t::array:
      value.kind = Kind::array;
      for (const auto& item : json) value.items.push_back(convert(item));
      break;
    case J::value_t::object:
      value.kind = Kind::object;
      for (const auto& [key, item] : json.items()) value.members.emplace_back(key, convert(item));
      break;
  }
  return value;
}

// Builds a `Value` straight from parser events: unlike the JSON library's own
// tree, nothing is merged when an object names a key twice.
class KeepRepeats {
 public:
  using Json = platform::json::Json;
  bool null() { return put(Value{}); }
  bool boolean(bool b) {
    Value v;
    v.kind = Value::Kind::boolean, v.boolean = b;
    return put(std::move(v));
  }
  bool number_integer(Json::number_integer_t n) {
    Value v;
    v.kind = Value::Kind::integer, v.integer = n;
    return put(std::move(v));
  }
  bool number_unsigned(Json::number_unsigned_t n) { return put(unsigned_value(n)); }
  bool number_float(Json::number_float_t f, const Json::string_t&) {
    Value v;
    v.kind = Value::Kind::floating, v.floating = f;
    return put(std::move(v));
  }
  bool string(Json::string_t& s) {
    Value v;
    v.kind = Value::Kind::string, v.text = std::move(s);
    return put(std::move(v));
  }
  bool binary(Json::binary_t&) { return put(Value{}); }
  bool start_object(std::size_t) { return open(Value::Kind::object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::Kind::array); }
  bool end_array() { return close(); }
  bool key(Json::string_t& k) {
    key_ = std::move(k);
    return true;
  }

  Value root_;

 private:
  // Puts a finished value where the parser stands and returns a pointer to it.
  Value* place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& parent = *stack_.back();
    if (parent.kind == Value::Kind::array) {
      parent.items.push_back(std::move(v));
      return &parent.items.back();
    }
    parent.members.emplace_back(std::move(key_), std::move(v));
    return &parent.members.back().value;
  }
  bool put(Value v) {
    place(std::move(v));
    return true;
  }
  bool open(Value::Kind kind) {
    Value v;
    v.kind = kind;
    // The parent's vectors do not grow while this child is open, so the pointer holds.
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Value*> stack_;
  std::string key_;
};

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  return out + "\"";
}

std::string float_text(double f) {
  auto text = fmt::format("{}", f);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

Error invalid_value(const Value& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}

}  // namespace

Value from_json(const platform::json::Json& json) { return convert(json); }
Value from_json(const platform::json::Record& json) { return convert(json); }

tl::expected<Value, std::string> parse_json_keeping_repeats(std::string_view text) {
  // The value tree and its conversions recurse once per level: the shared
  // nesting limit keeps them off the end of the stack.
  KeepRepeats sax;
  if (auto parsed = platform::json::sax_parse(text, sax); !parsed) return tl::unexpected(std::move(parsed.error()));
  return std::move(sax.root_);
}

std::string describe(const Value& value) {
  using Kind = Value::Kind;
  switch (value.kind) {
    case Kind::null: return "null";
    case Kind::boolean: return fmt::format("boolean `{}`", value.boolean);
    case Kind::integer: return fmt::format("integer `{}`", value.integer);
    case Kind::unsigned_integer: return fmt::format("integer `{}`", value.unsigned_integer);
    case Kind::floating: return fmt::format("floating point `{}`", float_text(value.floating));
    case Kind::string: return "string " + debug_quoted(value.text);
    case Kind::datetime: return "datetime";
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "value";
}

Error invalid_type(const Value& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}
Error invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
Error missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
Error duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

tl::expected<std::string, Error> read_string(const Value& value) {
  if (value.kind != Value::Kind::string) return tl::unexpected(invalid_type(value, "a string"));
  return value.text;
}

tl::expected<std::uint32_t, Error> read_u32(const Value& value) {
  if (value.kind == Value::Kind::integer) {
    if (value.integer < 0 || value.integer > std::numeric_limits<std::uint32_t>::max())
      return tl::unexpected(invalid_value(value, "u32"));
    return static_cast<std::uint32_t>(value.integer);
  }
  if (value.kind == Value::Kind::unsigned_integer) return tl::unexpected(invalid_value(value, "u32"));
  return tl::unexpected(invalid_type(value, "u32"));
}

tl::expected<std::int64_t, Error> read_i64(const Value& value) {
  if (value.kind == Value::Kind::integer) return value.integer;
  if (value.kind == Value::Kind::unsigned_integer) return tl::unexpected(invalid_value(value, "i64"));
  return tl::unexpected(invalid_type(value, "i64"));
}

tl::expected<std::optional<std::string>, Error> read_optional_string(const Value& value) {
  if (value.kind == Value::Kind::null) return std::optional<std::string>{};
  return read_string(value).map([](std::string s) { return std::optional<std::string>(std::move(s)); });
}

tl::expected<std::optional<std::int64_t>, Error> read_optional_i64(const Value& value) {
  if (value.kind == Value::Kind::null) return std::optional<std::int64_t>{};
  return read_i64(value).map([](std::int64_t n) { return std::optional<std::int64_t>(n); });
}

tl::expected<std::vector<std::string>, Error> read_string_list(const Value& value) {
  if (value.kind != Value::Kind::array) return tl::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> list;
  for (const auto& item : value.items) {
    auto text = read_string(item);
    if (!text) return tl::unexpected(text.error());
    list.push_back(std::move(*text));
  }
  return list;
}

tl::expected<std::size_t, Error> read_variant(const Value& value, const std::vector<std::string_view>& texts,
                                              Source source) {
  auto unknown = [&](const std::string& found) {
    std::string expected;
    if (texts.size() == 2) {
      expected = fmt::format("`{}` or `{}`", texts[0], texts[1]);
    } else {
      expected = "one of ";
      for (std::size_t i = 0; i < texts.size(); ++i) expected += fmt::format("{}`{}`", i ? ", " : "", texts[i]);
    }
    return fmt::format("unknown variant `{}`, expected {}", found, expected);
  };
  auto find = [&](const std::string& found) -> tl::expected<std::size_t, Error> {
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (texts[i] == found) return i;
    return tl::unexpected(unknown(found));
  };
  if (value.kind == Value::Kind::string) return find(value.text);
  if (value.kind == Value::Kind::object) {
    if (value.members.size() != 1)
      return tl::unexpected(invalid_value(value, "map with a single key"));
    auto index = find(value.members[0].key);
    if (!index) return index;
    const Value& inner = value.members[0].value;
    const bool empty_unit = source == Source::json
                                ? inner.kind == Value::Kind::null
                                : (inner.kind == Value::Kind::object && inner.members.empty()) ||
                                      (inner.kind == Value::Kind::array && inner.items.empty());
    if (!empty_unit) return tl::unexpected(invalid_type(inner, "unit variant"));
    return index;
  }
  return tl::unexpected(invalid_type(value, "string or map"));
}

}  // namespace automations::decode
