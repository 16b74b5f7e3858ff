#include "automations/os_error.hpp"

#include <fmt/format.h>

namespace automations {

std::string os_error(std::error_code error) {
  return fmt::format("{} (os error {})", error.message(), error.value());
}

std::string os_error(int error_number) { return os_error(std::error_code(error_number, std::generic_category())); }

}  // namespace automations
