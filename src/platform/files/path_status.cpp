/*
 * Asks the system what a path reaches and creates folders along it. Each function refuses a NUL
 * byte before its first system call and returns errno as an OsError value.
 */
#include "platform/files/path_status.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/files/path_rules.h"

namespace orvane::platform {

std::expected<std::string, OsError> real_path(const std::string& path) {
    if (holds_nul(path)) return std::unexpected(OsError::from_errno(EINVAL));
    // With a null buffer realpath allocates the result itself, so it is copied into a string and
    // released with free.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::unexpected(OsError::from_errno(errno));
    std::string text(resolved);
    std::free(resolved);
    return text;
}

std::expected<PathKind, OsError> path_kind(const std::string& path) {
    if (holds_nul(path)) return std::unexpected(OsError::from_errno(EINVAL));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(OsError::from_errno(errno));
    if (S_ISREG(info.st_mode)) return PathKind::regular_file;
    if (S_ISDIR(info.st_mode)) return PathKind::folder;
    return PathKind::other;
}

std::expected<void, OsError> create_folders(const std::string& path) {
    if (holds_nul(path)) return std::unexpected(OsError::from_errno(EINVAL));
    if (path.empty()) return std::unexpected(OsError::from_errno(ENOENT));
    // Make each prefix that ends before a separator, then the whole path.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        // Prefixes ending in "/" come from doubled or trailing separators and repeat a folder
        // already handled. EEXIST is accepted because parents usually exist and another process
        // may create one meanwhile.
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return std::unexpected(OsError::from_errno(errno));
        if (end == std::string::npos) break;
    }
    // EEXIST is also what mkdir gives for a plain file of that name, so the final check tells a
    // folder from anything else.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(OsError::from_errno(errno));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(OsError::from_errno(ENOTDIR));
    return {};
}

}  // namespace orvane::platform
