// Bytes to UTF-8 text: valid sequences stay, each maximal invalid subsequence becomes U+FFFD;
// and whether bytes already are valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace orvane::platform {

std::string utf8_lossy(std::string_view bytes);

// True when `bytes` is valid UTF-8, so that the lossy reading leaves it as it is.
bool is_valid_utf8(std::string_view bytes);

}  // namespace orvane::platform
