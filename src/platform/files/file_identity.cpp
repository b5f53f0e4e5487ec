/*
 * Answers questions about a path with one stat or lstat call each, keeping no state between calls.
 * The NUL test stands first in each condition, so such a path never reaches the system, and a
 * failed call gives the same empty or false answer as a missing file.
 */
#include "platform/files/file_identity.h"

#include <sys/stat.h>

#include "platform/files/path_rules.h"

namespace orvane::platform {

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat info {};
    if (holds_nul(path) || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    // Inode numbers are unique only within one file system, so the device belongs to the identity.
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileStamp> file_stamp(const std::string& path) {
    struct stat info {};
    if (holds_nul(path) || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{
        FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
        static_cast<std::uint64_t>(info.st_size),
        FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int64_t>(info.st_mtim.tv_nsec)},
        FileTime{static_cast<std::int64_t>(info.st_ctim.tv_sec), static_cast<std::int64_t>(info.st_ctim.tv_nsec)},
    };
}

bool is_symbolic_link(const std::string& path) {
    struct stat info {};
    // lstat looks at the link itself; stat would report its target and fail on a dangling one.
    return !holds_nul(path) && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool path_exists(const std::string& path) {
    struct stat info {};
    return !holds_nul(path) && ::stat(path.c_str(), &info) == 0;
}

}  // namespace orvane::platform
