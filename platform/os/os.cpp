#include "platform/os/os.hpp"

#include <string.h>
#include <uuid/uuid.h>

#include <fmt/format.h>

namespace platform::os {

std::string error_text(int error_number) {
  // The GNU strerror_r: thread-safe, and it may hand back a static text instead of filling `buffer`.
  char buffer[256];
  return ::strerror_r(error_number, buffer, sizeof buffer);
}

std::string error_text(std::error_code error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return error_text(error.value());
  return error.message();
}

std::string numbered_error_text(int error_number) {
  return fmt::format("{} (os error {})", error_text(error_number), error_number);
}

std::string numbered_error_text(std::error_code error) {
  return fmt::format("{} (os error {})", error_text(error), error.value());
}

std::string random_uuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

}  // namespace platform::os
