// Files that a job creates beside its output: made exclusively (never through a link, never over
// an existing name), moved into place in one step, and removed again.
#pragma once

#include <expected>
#include <string>

#include "platform/os_error.h"

namespace orvane::platform {

// Creates an empty regular file at `path`; fails (EEXIST, ELOOP...) when anything, a dangling
// link included, already has that name.
std::expected<void, OsError> create_file_exclusively(const std::string& path);

// Removes a file (not a folder); a link is removed, never its target.
std::expected<void, OsError> remove_file(const std::string& path);

// Moves `from` onto `to` in one step, replacing a file that is there: readers of `to` see the old
// file or the new one, never neither.
std::expected<void, OsError> rename_replacing(const std::string& from, const std::string& to);

// Moves `from` onto `to` only when nothing has that name yet (EEXIST otherwise), so a file that
// appeared in the meantime is never replaced.
std::expected<void, OsError> rename_without_replacing(const std::string& from, const std::string& to);

}  // namespace orvane::platform
