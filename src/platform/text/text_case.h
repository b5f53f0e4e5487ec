// Lower-casing of text: ASCII only (names, keywords, extensions, hexadecimal digits), and full
// Unicode lower-casing of UTF-8 text by the C library's Unicode tables (C.UTF-8).
#pragma once

#include <string>
#include <string_view>

namespace orvane::platform {

// "A" to "Z" become "a" to "z"; every other byte stays as it is.
std::string ascii_lower(std::string_view text);

// Each character mapped to its lower case; bytes that are not valid UTF-8 are kept unchanged.
std::string to_lower_utf8(std::string_view text);

}  // namespace orvane::platform
