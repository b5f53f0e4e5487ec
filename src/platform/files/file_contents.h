// Whole small files read into memory and written from it, with the system's errors as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/text/os_error.h"

namespace orvane::platform {

std::expected<std::string, OsError> read_file_bytes(const std::string& path);

// The first `limit` bytes of `path` (all of it when shorter).
std::expected<std::string, OsError> read_file_head(const std::string& path, std::size_t limit);

// The whole of a small regular file that a FIFO, device or huge file must not stall: opened
// without waiting for a writer (O_NONBLOCK), then refused unless it is a regular file of at most
// `max_bytes` (a folder gives EISDIR, as reading one would). Errors: the system's, or a text
// saying what the file is or how large.
std::expected<std::string, OsError> read_small_regular_file(const std::string& path, std::uint64_t max_bytes);

// Creates or truncates `path` and writes `bytes`, then syncs it.
std::expected<void, OsError> write_file_bytes(const std::string& path, std::string_view bytes);

}  // namespace orvane::platform
