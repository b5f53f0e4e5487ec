#include "platform/files/unique_fd.h"

#include <cerrno>
#include <unistd.h>

namespace orvane::platform {

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<void, OsError> UniqueFd::close() {
    // Linux frees the descriptor even when close fails: it is never closed a second time.
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0) return std::unexpected(OsError::from_errno(errno));
    return {};
}

}  // namespace orvane::platform
