// Small Unicode helpers for text that the computer-use server counts or cuts
// by character (Unicode scalar value) rather than by byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace computer_text {

// Decodes the character at `at` and moves `at` past it. A byte that does not
// start a well-formed sequence is returned as itself, one byte long.
char32_t next_char(std::string_view text, std::size_t& at);

// Unicode White_Space.
bool is_white_space(char32_t c);

std::size_t char_count(std::string_view text);

}  // namespace computer_text
