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

// The error text is the parser's own description.
tl::expected<Json, std::string> parse(std::string_view text);
tl::expected<Record, std::string> parse_record(std::string_view text);

// Like `parse`, but an object that names one key twice is refused with
// "duplicate field `{key}`".
tl::expected<Json, std::string> parse_unique_keys(std::string_view text);

}  // namespace platform::json

namespace platform::text {

bool is_valid_utf8(std::string_view bytes);
// Every invalid sequence becomes U+FFFD (the way the common "lossy" decoders do it).
std::string lossy_utf8(std::string_view bytes);
// Trims Unicode White_Space at both ends (not only ASCII blanks).
std::string_view trim(std::string_view text);
// Length of the longest prefix of `bytes` that does not end inside a UTF-8 sequence.
std::size_t utf8_boundary(std::string_view bytes, std::size_t at_most);
// A fresh random (version 4) UUID in its lower-case hyphenated form.
std::string random_uuid();

}  // namespace platform::text
