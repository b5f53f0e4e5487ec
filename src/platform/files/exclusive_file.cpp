#include "platform/files/exclusive_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <fmt/format.h>

#include "platform/files/path_rules.h"

namespace orvane::platform {

namespace {

std::unexpected<OsError> last_error() { return std::unexpected(OsError::from_errno(errno)); }

std::unexpected<OsError> invalid() { return std::unexpected(OsError::from_errno(EINVAL)); }

// A name that stays inside the folder it is looked up in.
bool is_plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && !holds_nul(name);
}

// Creates `name` in `folder` (AT_FDCWD for a path) and gives its descriptor, kept above the
// standard streams so that a child can be handed it at its own number.
std::expected<UniqueFd, OsError> create_exclusively_at(int folder, const std::string& name, mode_t mode) {
    int opened;
    do {
        opened = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return last_error();
    UniqueFd fd(opened);
    if (fd.get() <= STDERR_FILENO) {
        UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        const int saved = errno;
        fd.reset();
        if (!moved.valid()) {
            ::unlinkat(folder, name.c_str(), 0);
            return std::unexpected(OsError::from_errno(saved));
        }
        fd = std::move(moved);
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

unsigned usual_file_mode() {
    // "Umask:\t0022" in the process's status; setting and restoring the umask to read it would
    // race with every thread that creates a file meanwhile.
    unsigned umask_bits = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                umask_bits = value;
                break;
            }
        }
        std::fclose(status);
    }
    return 0666u & ~umask_bits;
}

std::expected<void, OsError> create_file_exclusively(const std::string& path) {
    if (holds_nul(path)) return invalid();
    auto fd = create_exclusively_at(AT_FDCWD, path, 0666);
    if (!fd) return std::unexpected(fd.error());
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

std::expected<void, OsError> HeldFile::set_mode(unsigned mode) const {
    if (::fchmod(descriptor_.get(), static_cast<mode_t>(mode)) != 0) return last_error();
    return {};
}

std::expected<std::uint64_t, OsError> HeldFile::size() const {
    struct stat info {};
    if (::fstat(descriptor_.get(), &info) != 0) return last_error();
    return static_cast<std::uint64_t>(info.st_size);
}

std::string HeldFile::descriptor_path() const { return fmt::format("/proc/self/fd/{}", descriptor_.get()); }

std::expected<FolderHandle, OsError> FolderHandle::open(const std::string& path) {
    if (holds_nul(path)) return invalid();
    const std::string folder = path.empty() ? "." : path;
    int fd;
    do {
        fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    return FolderHandle(UniqueFd(fd));
}

std::expected<FileIdentity, OsError> FolderHandle::identity() const {
    struct stat info {};
    if (::fstat(descriptor_.get(), &info) != 0) return last_error();
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::expected<std::string, OsError> FolderHandle::canonical_path() const {
    // The system's own name for the open folder; it is trusted only while it still leads there
    // (a removed folder reads "… (deleted)", one outside this process's root "(unreachable)…").
    const std::string link = fmt::format("/proc/self/fd/{}", descriptor_.get());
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

std::expected<FolderHandle, OsError> FolderHandle::duplicate() const {
    UniqueFd copy(::fcntl(descriptor_.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!copy.valid()) return last_error();
    return FolderHandle(std::move(copy));
}

std::expected<HeldFile, OsError> FolderHandle::create_file(const std::string& name) const {
    return create_private_file(name, 0666);
}

std::expected<HeldFile, OsError> FolderHandle::create_private_file(const std::string& name, unsigned mode) const {
    if (!is_plain_name(name)) return invalid();
    auto fd = create_exclusively_at(descriptor_.get(), name, static_cast<mode_t>(mode));
    if (!fd) return std::unexpected(fd.error());
    return HeldFile(std::move(*fd));
}

std::expected<std::optional<unsigned>, OsError> FolderHandle::file_mode(const std::string& name) const {
    if (!is_plain_name(name)) return invalid();
    struct stat info {};
    if (::fstatat(descriptor_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::optional<unsigned>();
        return last_error();
    }
    if (!S_ISREG(info.st_mode)) return std::optional<unsigned>();
    return std::optional<unsigned>(static_cast<unsigned>(info.st_mode & 07777));
}

std::expected<std::vector<std::string>, OsError> FolderHandle::names() const {
    UniqueFd listing(::openat(descriptor_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) return last_error();
    DIR* dir = ::fdopendir(listing.get());
    if (dir == nullptr) return last_error();
    listing.release();  // the listing owns it now
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int failed = errno;
    ::closedir(dir);
    if (failed != 0) return std::unexpected(OsError::from_errno(failed));
    return names;
}

std::expected<void, OsError> FolderHandle::remove_file(const std::string& name) const {
    if (!is_plain_name(name)) return invalid();
    if (::unlinkat(descriptor_.get(), name.c_str(), 0) != 0) return last_error();
    return {};
}

std::expected<void, OsError> FolderHandle::rename_replacing(const std::string& from, const std::string& to) const {
    if (!is_plain_name(from) || !is_plain_name(to)) return invalid();
    if (::renameat(descriptor_.get(), from.c_str(), descriptor_.get(), to.c_str()) != 0) return last_error();
    return {};
}

std::expected<void, OsError> FolderHandle::rename_without_replacing(const std::string& from,
                                                                    const std::string& to) const {
    if (!is_plain_name(from) || !is_plain_name(to)) return invalid();
    return rename_without_replacing_at(descriptor_.get(), from, descriptor_.get(), to);
}

}  // namespace orvane::platform
