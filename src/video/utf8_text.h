// Bytes to UTF-8 text: valid sequences stay, each maximal invalid subsequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace orvane::video {

std::string utf8_lossy(std::string_view bytes);

}  // namespace orvane::video
