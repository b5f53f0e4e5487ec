#include "platform/exclusive_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <fmt/format.h>

#include "platform/path_rules.h"

namespace orvane::platform {

namespace {

std::unexpected<OsError> last_error() { return std::unexpected(OsError::from_errno(errno)); }

std::unexpected<OsError> invalid() { return std::unexpected(OsError::from_errno(EINVAL)); }

// A name that stays inside the folder it is looked up in.
bool is_plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && !holds_nul(name);
}

void close_quietly(int descriptor) {
    if (descriptor >= 0) ::close(descriptor);
}

// Creates `name` in `folder` (AT_FDCWD for a path) and gives its descriptor, kept above the
// standard streams so that a child can be handed it at its own number.
std::expected<int, OsError> create_exclusively_at(int folder, const std::string& name) {
    int fd;
    do {
        fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    if (fd <= STDERR_FILENO) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int saved = errno;
        ::close(fd);
        if (moved < 0) {
            ::unlinkat(folder, name.c_str(), 0);
            return std::unexpected(OsError::from_errno(saved));
        }
        fd = moved;
    }
    return fd;
}

std::expected<void, OsError> rename_without_replacing_at(int from_folder, const std::string& from, int to_folder,
                                                         const std::string& to) {
    if (::renameat2(from_folder, from.c_str(), to_folder, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return last_error();
    // File systems without the no-replace rename: a hard link refuses an existing name just as well.
    if (::linkat(from_folder, from.c_str(), to_folder, to.c_str(), 0) == 0) {
        ::unlinkat(from_folder, from.c_str(), 0);
        return {};
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return last_error();
    // Neither is available (FAT and the like): check, then move, the best such a file system allows.
    struct stat info;
    if (::fstatat(to_folder, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return std::unexpected(OsError::from_errno(EEXIST));
    if (errno != ENOENT) return last_error();
    if (::renameat(from_folder, from.c_str(), to_folder, to.c_str()) != 0) return last_error();
    return {};
}

}  // namespace

std::expected<void, OsError> create_file_exclusively(const std::string& path) {
    if (holds_nul(path)) return invalid();
    auto fd = create_exclusively_at(AT_FDCWD, path);
    if (!fd) return std::unexpected(fd.error());
    ::close(*fd);
    return {};
}

std::expected<void, OsError> remove_file(const std::string& path) {
    if (holds_nul(path)) return invalid();
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

std::expected<void, OsError> rename_replacing(const std::string& from, const std::string& to) {
    if (holds_nul(from) || holds_nul(to)) return invalid();
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::expected<void, OsError> rename_without_replacing(const std::string& from, const std::string& to) {
    if (holds_nul(from) || holds_nul(to)) return invalid();
    return rename_without_replacing_at(AT_FDCWD, from, AT_FDCWD, to);
}

HeldFile::HeldFile(HeldFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        close_quietly(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

HeldFile::~HeldFile() { close_quietly(descriptor_); }

std::string HeldFile::descriptor_path() const { return fmt::format("/proc/self/fd/{}", descriptor_); }

std::expected<FolderHandle, OsError> FolderHandle::open(const std::string& path) {
    if (holds_nul(path)) return invalid();
    const std::string folder = path.empty() ? "." : path;
    int fd;
    do {
        fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    return FolderHandle(fd);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        close_quietly(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

FolderHandle::~FolderHandle() { close_quietly(descriptor_); }

std::expected<FileIdentity, OsError> FolderHandle::identity() const {
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) return last_error();
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::expected<std::string, OsError> FolderHandle::canonical_path() const {
    // The system's own name for the open folder; it is trusted only while it still leads there
    // (a removed folder reads "… (deleted)", one outside this process's root "(unreachable)…").
    const std::string link = fmt::format("/proc/self/fd/{}", descriptor_);
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(link.c_str(), buffer, PATH_MAX);
    if (length < 0) return last_error();
    std::string text(buffer, static_cast<std::size_t>(length));
    auto own = identity();
    if (!own) return std::unexpected(own.error());
    struct stat there {};
    if (text.empty() || text.front() != '/' || ::stat(text.c_str(), &there) != 0 ||
        FileIdentity{static_cast<std::uint64_t>(there.st_dev), static_cast<std::uint64_t>(there.st_ino)} != *own)
        return std::unexpected(OsError::from_errno(ENOENT));
    return text;
}

std::expected<HeldFile, OsError> FolderHandle::create_file(const std::string& name) const {
    if (!is_plain_name(name)) return invalid();
    auto fd = create_exclusively_at(descriptor_, name);
    if (!fd) return std::unexpected(fd.error());
    return HeldFile(*fd);
}

std::expected<void, OsError> FolderHandle::remove_file(const std::string& name) const {
    if (!is_plain_name(name)) return invalid();
    if (::unlinkat(descriptor_, name.c_str(), 0) != 0) return last_error();
    return {};
}

std::expected<void, OsError> FolderHandle::rename_replacing(const std::string& from, const std::string& to) const {
    if (!is_plain_name(from) || !is_plain_name(to)) return invalid();
    if (::renameat(descriptor_, from.c_str(), descriptor_, to.c_str()) != 0) return last_error();
    return {};
}

std::expected<void, OsError> FolderHandle::rename_without_replacing(const std::string& from,
                                                                    const std::string& to) const {
    if (!is_plain_name(from) || !is_plain_name(to)) return invalid();
    return rename_without_replacing_at(descriptor_, from, descriptor_, to);
}

}  // namespace orvane::platform
