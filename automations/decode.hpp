// One value tree for every reader of the records: the page's JSON, the run history
// (which keeps repeated keys, so a duplicate can be refused) and the TOML file all
// become a `Value`, and the record decoders below give the same texts for each.
// Internal to the automations library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"

namespace automations::decode {

struct Member;

struct Value {
  enum class Kind { null, boolean, integer, unsigned_integer, floating, string, datetime, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;  // a string
  std::vector<Value> items;
  // In the order read, repeats kept. A member type of its own, not a pair:
  // a pair of a type still being defined is not something every standard
  // library accepts inside a vector (clang's fuzzing build refuses it).
  std::vector<Member> members;
};

struct Member {
  Member(std::string key_text, Value member_value) : key(std::move(key_text)), value(std::move(member_value)) {}
  std::string key;
  Value value;
};

Value from_json(const platform::json::Json& json);
Value from_json(const platform::json::Record& json);
// Parses JSON text keeping every key of every object in the order written.
tl::expected<Value, std::string> parse_json_keeping_repeats(std::string_view text);

using Error = std::string;

// "string \"abc\"", "integer `5`", "map", ...: how a found value is named in a type error.
std::string describe(const Value& value);
Error invalid_type(const Value& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);

tl::expected<std::string, Error> read_string(const Value& value);
tl::expected<std::uint32_t, Error> read_u32(const Value& value);
tl::expected<std::int64_t, Error> read_i64(const Value& value);
// Null reads as absent.
tl::expected<std::optional<std::string>, Error> read_optional_string(const Value& value);
tl::expected<std::optional<std::int64_t>, Error> read_optional_i64(const Value& value);
tl::expected<std::vector<std::string>, Error> read_string_list(const Value& value);

// An enumeration: its text, or a one-key object whose value is null (JSON) or a
// one-key table whose value is an empty table or array (TOML, which has no null).
// `texts` are the variants in declaration order.
enum class Source { json, toml };
tl::expected<std::size_t, Error> read_variant(const Value& value, const std::vector<std::string_view>& texts,
                                              Source source = Source::json);

}  // namespace automations::decode

#include "automations/records.hpp"

namespace automations::decode {

// The record decoders over a value tree, shared by every form.
tl::expected<Automation, Error> automation(const Value& value, Source source);
tl::expected<Run, Error> run(const Value& value);

}  // namespace automations::decode
