#include "platform/files/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/files/path_rules.h"
#include "platform/files/unique_fd.h"

namespace orvane::platform {
namespace {

std::unexpected<OsError> fail_and_remove(int error, UniqueFd& fd, const std::string& temporary) {
    fd.reset();
    ::unlink(temporary.c_str());
    return std::unexpected(OsError::from_errno(error));
}

}  // namespace

std::string temporary_sibling(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return fmt::format("{}.{}.{}.tmp", folder, name, ::getpid());
}

std::expected<void, OsError> write_file_atomically(const std::string& path, std::string_view bytes) {
    if (holds_nul(path)) return std::unexpected(OsError::from_errno(EINVAL));
    const std::string temporary = temporary_sibling(path);
    // The name is this process's own; a leftover from a crashed run of the same pid is truncated.
    // O_NOFOLLOW: never write through a link planted at that name.
    int opened;
    do {
        opened = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return std::unexpected(OsError::from_errno(errno));
    UniqueFd fd(opened);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail_and_remove(errno, fd, temporary);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::fsync(fd.get()) != 0) return fail_and_remove(errno, fd, temporary);
    if (auto closed = fd.close(); !closed) return fail_and_remove(closed.error().code, fd, temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail_and_remove(errno, fd, temporary);
    // The rename itself lasts only once the folder's entry is on disk.
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.valid())
        ::fsync(dir.get());
    return {};
}

}  // namespace orvane::platform
