// JSON and text helpers shared by every subsystem.
// Free-form values (harness messages, tool-server and bridge messages) are `Json`,
// whose objects keep their keys sorted; records are `Record`, whose objects keep
// the order their fields were written in. Thread-agnostic, no I/O.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace platform::json {

using Json = nlohmann::json;
using Record = nlohmann::ordered_json;

// Compact text, non-ASCII written as UTF-8; invalid UTF-8 inside strings is
// replaced by U+FFFD rather than throwing.
std::string dump(const Json& value);
std::string dump(const Record& value);

// Every reader below refuses a value nested deeper than this: the library's
// writer, copies and comparisons recurse once per level, so a line of a few
// hundred thousand brackets would overflow the stack wherever it went next.
// No real message comes near it.
inline constexpr int max_nesting = 128;
inline constexpr std::string_view too_deep = "nesting deeper than 128 levels";

// The error text is the parser's own description, or `too_deep`.
tl::expected<Json, std::string> parse(std::string_view text);
tl::expected<Record, std::string> parse_record(std::string_view text);
// With the library's parser callback; a callback may throw to stop the parse
// (the exception reaches the caller).
tl::expected<Json, std::string> parse(std::string_view text, const Json::parser_callback_t& callback);

// Like `parse`, but an object that names one key twice is refused with
// "duplicate field `{key}`".
tl::expected<Json, std::string> parse_unique_keys(std::string_view text);

namespace detail {

// Hands the parser's events on to `Events` (the library's SAX interface) and
// stops at `max_nesting`.
template <class Value, class Events>
class NestingLimit {
 public:
  explicit NestingLimit(Events& events) : events_(events) {}
  bool null() { return events_.null(); }
  bool boolean(bool value) { return events_.boolean(value); }
  bool number_integer(typename Value::number_integer_t value) { return events_.number_integer(value); }
  bool number_unsigned(typename Value::number_unsigned_t value) { return events_.number_unsigned(value); }
  bool number_float(typename Value::number_float_t value, const typename Value::string_t& text) {
    return events_.number_float(value, text);
  }
  bool string(typename Value::string_t& value) { return events_.string(value); }
  bool binary(typename Value::binary_t& value) { return events_.binary(value); }
  bool key(typename Value::string_t& value) { return events_.key(value); }
  bool start_object(std::size_t size) { return enter() && events_.start_object(size); }
  bool start_array(std::size_t size) { return enter() && events_.start_array(size); }
  bool end_object() { return --depth_, events_.end_object(); }
  bool end_array() { return --depth_, events_.end_array(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }

  std::string error;  // empty when `Events` itself stopped the parse

 private:
  bool enter() {
    if (++depth_ <= max_nesting) return true;
    error = too_deep;
    return false;
  }
  Events& events_;
  int depth_ = 0;
};

}  // namespace detail

// Runs the parser over `text` with `events` behind the nesting limit. The
// error is the parser's text or `too_deep`, and empty when `events` stopped it.
template <class Value = Json, class Events>
tl::expected<void, std::string> sax_parse(std::string_view text, Events& events) {
  detail::NestingLimit<Value, Events> limited{events};
  if (Value::sax_parse(text.begin(), text.end(), &limited)) return {};
  return tl::unexpected(std::move(limited.error));
}

}  // namespace platform::json

namespace platform::text {

bool is_valid_utf8(std::string_view bytes);
// Every invalid sequence becomes U+FFFD (the way the common "lossy" decoders do it).
std::string lossy_utf8(std::string_view bytes);
// Rewrites `json` (JSON text) with each character outside ASCII as a \u
// escape (two for one outside the Basic Multilingual Plane), when the escapes
// add at most an eighth to its size. WebKit makes an engine string of one
// byte a character only while every character fits in Latin-1, so one em dash
// made a whole batch of events for a page two bytes a character, to convert,
// copy across to the page's process and parse there. A text mostly in a wider
// script stays as it is, as does one that is not valid UTF-8. Outside ASCII,
// valid JSON only has characters inside strings, where an escape reads back
// as the same character.
void keep_to_ascii(std::string& json);
// Trims Unicode White_Space at both ends (not only ASCII blanks).
std::string_view trim(std::string_view text);
// Length of the longest prefix of `bytes` that does not end inside a UTF-8 sequence.
std::size_t utf8_boundary(std::string_view bytes, std::size_t at_most);

}  // namespace platform::text
