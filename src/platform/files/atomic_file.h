// Replacing a small file in one step: the new bytes go to a temporary sibling, are synced and
// renamed over the file, so readers and a crash see the old file or the new one, never a mix.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/text/os_error.h"

namespace orvane::platform {

// The temporary sibling that `write_file_atomically` uses for `path` in this process:
// ".{name}.{pid}.tmp" in the same folder.
std::string temporary_sibling(const std::string& path);

// Writes `bytes` to the temporary sibling, syncs it, renames it onto `path` and syncs the folder.
// On failure the temporary file is removed and `path` is left as it was.
std::expected<void, OsError> write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace orvane::platform
