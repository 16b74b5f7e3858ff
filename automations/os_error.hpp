// The form in which a failed file or folder call reaches the page:
// "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <system_error>

namespace automations {

std::string os_error(std::error_code error);
std::string os_error(int error_number);

}  // namespace automations
