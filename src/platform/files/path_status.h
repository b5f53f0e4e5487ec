// What a path names, with the system's error when it cannot be told: its canonical form
// (realpath), the kind of file it reaches, and the creation of a folder with its parents.
#pragma once

#include <expected>
#include <string>

#include "platform/text/os_error.h"

namespace orvane::platform {

// realpath(3) of `path`: absolute, links and "."/".." resolved. A text holding a NUL byte is
// refused (EINVAL) rather than cut short at it.
std::expected<std::string, OsError> real_path(const std::string& path);

enum class PathKind { regular_file, folder, other };

// The kind of what `path` reaches, following links; the error when it cannot be read.
std::expected<PathKind, OsError> path_kind(const std::string& path);

// mkdir -p: creates `path` and every missing parent; an existing folder is fine.
std::expected<void, OsError> create_folders(const std::string& path);

}  // namespace orvane::platform
