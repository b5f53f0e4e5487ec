// The one owner of a file descriptor: move-only, it closes the descriptor once, when it goes or
// is reset. `close` reports the system's answer, for writes whose last error only close tells.
#pragma once

#include <expected>
#include <utility>

#include "platform/text/os_error.h"

namespace orvane::platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Gives the descriptor up without closing it (to a caller that closes it, such as fdopendir).
    int release() { return std::exchange(fd_, -1); }

    // Closes the descriptor, if any, ignoring the answer.
    void reset();

    // Closes the descriptor and says whether the system reported an error.
    std::expected<void, OsError> close();

private:
    int fd_ = -1;
};

}  // namespace orvane::platform
