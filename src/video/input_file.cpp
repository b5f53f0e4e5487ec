/*
 * Judges an input by its path kind alone: none means not found, `other` is an I/O error, and the
 * remaining kinds pass.
 */
#include "video/input_file.h"

#include "platform/text/os_error.h"
#include "platform/files/path_status.h"

namespace orvane::video {

VideoResult<void> check_input_file(const std::string& path) {
    const auto kind = platform::path_kind(path);
    if (!kind) return std::unexpected(VideoError::input_not_found(path));
    if (*kind == platform::PathKind::other)
        return std::unexpected(VideoError::io(platform::OsError::without_code(kInputNotAFileText + path)));
    return {};
}

}  // namespace orvane::video
