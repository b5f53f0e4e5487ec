// Unicode white space (the White_Space property): the test for one character, and trimming it
// from both ends of a UTF-8 text.
#pragma once

#include <string_view>

namespace orvane::platform {

// Whether code point `c` has the White_Space property.
bool is_unicode_white_space(char32_t c);

// A byte sequence that is not valid UTF-8 is never white space and is kept.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace orvane::platform
