// SHA-256 of bytes in memory, as lower-case hexadecimal (OpenSSL).
#pragma once

#include <string>
#include <string_view>

namespace orvane::platform {

std::string sha256_hex(std::string_view data);

}  // namespace orvane::platform
