// Whether a path names a regular file this process may execute (links followed).
#pragma once

#include <filesystem>

namespace orvane::platform {

bool is_executable_file(const std::filesystem::path& path);

}  // namespace orvane::platform
