#include "platform/process/process_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace orvane::platform {

std::expected<ProcessLock, OsError> ProcessLock::acquire(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return std::unexpected(OsError::from_errno(errno));
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        return std::unexpected(OsError::from_errno(errno));
    }
    return ProcessLock(std::move(fd));
}

}  // namespace orvane::platform
