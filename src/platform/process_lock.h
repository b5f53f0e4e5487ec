// An exclusive advisory lock (flock) on a lock file, held until the object goes away, so that two
// instances of the program never do the same work on the same files at once.
#pragma once

#include <expected>
#include <string>

#include "platform/os_error.h"

namespace orvane::platform {

class ProcessLock {
public:
    // Creates the lock file if needed and waits until the lock is ours.
    static std::expected<ProcessLock, OsError> acquire(const std::string& path);

    ProcessLock(ProcessLock&& other) noexcept;
    ProcessLock& operator=(ProcessLock&& other) noexcept;
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;
    ~ProcessLock();

private:
    explicit ProcessLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace orvane::platform
