// Small text helpers of the automations library: Unicode trimming, UTF-8 checks and
// the "(os error N)" form in which file failures reach the page.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace automations::text {

// Trims Unicode White_Space at both ends; rule texts come from a free-form field
// where a pasted no-break space must count as a blank.
std::string_view trim(std::string_view text);
bool is_valid_utf8(std::string_view bytes);
// "No such file or directory (os error 2)".
std::string os_error(std::error_code error);
std::string os_error(int error_number);

}  // namespace automations::text
