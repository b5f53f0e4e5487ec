// Whole small files read into memory and written from it, with the system's errors as values.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/text/os_error.h"

namespace orvane::platform {

std::expected<std::string, OsError> read_file_bytes(const std::string& path);

// Creates or truncates `path` and writes `bytes`, then syncs it.
std::expected<void, OsError> write_file_bytes(const std::string& path, std::string_view bytes);

}  // namespace orvane::platform
