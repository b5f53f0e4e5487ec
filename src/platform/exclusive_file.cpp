#include "platform/exclusive_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform {

namespace {

std::unexpected<OsError> last_error() { return std::unexpected(OsError::from_errno(errno)); }

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::unexpected<OsError> nul_error() { return std::unexpected(OsError::from_errno(EINVAL)); }

}  // namespace

std::expected<void, OsError> create_file_exclusively(const std::string& path) {
    if (holds_nul(path)) return nul_error();
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    ::close(fd);
    return {};
}

std::expected<void, OsError> remove_file(const std::string& path) {
    if (holds_nul(path)) return nul_error();
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

std::expected<void, OsError> rename_replacing(const std::string& from, const std::string& to) {
    if (holds_nul(from) || holds_nul(to)) return nul_error();
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::expected<void, OsError> rename_without_replacing(const std::string& from, const std::string& to) {
    if (holds_nul(from) || holds_nul(to)) return nul_error();
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return last_error();
    // File systems without the no-replace rename: a hard link refuses an existing name just as well.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return last_error();
    // Neither is available (FAT and the like): check, then move, the best such a file system allows.
    struct stat info;
    if (::lstat(to.c_str(), &info) == 0) return std::unexpected(OsError::from_errno(EEXIST));
    if (errno != ENOENT) return last_error();
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

}  // namespace orvane::platform
