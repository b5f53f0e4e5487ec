// Whole small files read into memory and written from it, with the system's errors as values.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/text/os_error.h"

namespace orvane::platform {

std::expected<std::string, OsError> read_file_bytes(const std::string& path);

// The first `limit` bytes of `path` (all of it when shorter).
std::expected<std::string, OsError> read_file_head(const std::string& path, std::size_t limit);

// Creates or truncates `path` and writes `bytes`, then syncs it.
std::expected<void, OsError> write_file_bytes(const std::string& path, std::string_view bytes);

}  // namespace orvane::platform
