// Private working folders: made exclusively for this user (mode 0700, never over an existing name)
// and removed again without ever following a symbolic link out of the folder.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace orvane::platform {

// The system's temporary folder: $TMPDIR when it is an absolute path, /tmp otherwise.
std::string system_temp_folder();

// Creates the missing ancestors of `path` (an existing one is fine), then `path` itself with mode
// 0700; fails with EEXIST when anything, a link included, already has that name.
std::expected<void, OsError> create_private_folder(const std::string& path);

// Creates a symbolic link at `path` that holds `target`; fails (EEXIST) when the name is taken.
std::expected<void, OsError> create_symbolic_link(const std::string& target, const std::string& path);

// Removes `path` with everything in it. Links inside are removed as links, never followed; when
// `path` itself is a link or a file, only that name is removed. A missing path is no error.
std::expected<void, OsError> remove_tree(const std::string& path);

}  // namespace orvane::platform
