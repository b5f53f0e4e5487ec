// An exclusive advisory lock (flock) on a lock file, held until the object goes away, so that two
// instances of the program never do the same work on the same files at once.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "platform/text/os_error.h"
#include "platform/files/unique_fd.h"

namespace orvane::platform {

class ProcessLock {
public:
    // Creates the lock file if needed and waits until the lock is ours.
    static std::expected<ProcessLock, OsError> acquire(const std::string& path);

private:
    explicit ProcessLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;  // closing it releases the lock
};

}  // namespace orvane::platform
