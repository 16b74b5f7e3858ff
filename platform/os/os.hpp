// The text of an errno value and a random UUID, for every subsystem. Thread-safe.
#pragma once

#include <string>
#include <system_error>

namespace platform::os {

// The system's own text, without a number: "No such file or directory".
std::string error_text(int error_number);
// The same for a code of the system or generic category; other codes give
// their own message.
std::string error_text(std::error_code error);
// The form that names the number too: "No such file or directory (os error 2)".
std::string numbered_error_text(int error_number);
std::string numbered_error_text(std::error_code error);

// A fresh random (version 4) UUID in its lower-case hyphenated form.
std::string random_uuid();

}  // namespace platform::os
