// Walking UTF-8 text by characters and white-space-separated words (Unicode
// White_Space), for the titles and the sign-in output. Input is valid UTF-8.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace harness::words {

char32_t decode_at(std::string_view text, std::size_t at);
std::size_t char_length(std::string_view text, std::size_t at);
// The start of the character that ends at `end` (exclusive).
std::size_t previous_char(std::string_view text, std::size_t end);
std::size_t count_chars(std::string_view text);
bool is_white_space(char32_t c);
std::vector<std::string_view> split(std::string_view text);

}  // namespace harness::words
