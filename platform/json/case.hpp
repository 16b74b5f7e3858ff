// Lower-casing and case-blind comparison of text, for every subsystem.
// Thread-agnostic, no I/O.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// Unicode lower-casing with full mappings ("İ" becomes "i̇"), on the text made
// valid UTF-8 first (invalid sequences become U+FFFD). A NUL byte stays where
// it was, so a name with one never turns into a shorter, matching one.
std::string lower(std::string_view text);
// Only A-Z change: for names whose matching must not depend on Unicode rules
// (schemes, file extensions, keywords), where "K" (the Kelvin sign) must not
// come out as "k".
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace platform::text
