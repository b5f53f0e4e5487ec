/*
 * Moves bytes between files and strings with plain POSIX calls. Both whole-file readers go through
 * read_to_end, which takes a byte cap: one passes the largest 64-bit value, the other its caller's
 * cap after checking the file's type and size. Calls interrupted by a signal are repeated, and
 * errno is turned into an OsError right after the call that failed.
 */
#include "platform/files/file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/files/unique_fd.h"

namespace orvane::platform {

namespace {

// Reads `fd` to its end; nothing once the bytes would come to more than `max_bytes`, which stops
// the reading there (a file may grow while it is read: never more than the cap is taken in).
std::expected<std::optional<std::string>, OsError> read_to_end(int fd, std::uint64_t max_bytes) {
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(OsError::from_errno(errno));
        }
        if (got == 0) break;
        // Checked before appending, so a file of exactly the cap passes. With a cap of 10000, a
        // first read of 8192 bytes is kept and a second of 4096 would make 12288, so the result is
        // nothing rather than a cut-off text.
        if (bytes.size() + static_cast<std::uint64_t>(got) > max_bytes) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace

std::expected<std::string, OsError> read_file_bytes(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(OsError::from_errno(errno));
    // No byte count can exceed this cap, so the inner optional holds a value and the double
    // dereference below is valid.
    auto bytes = read_to_end(fd.get(), std::numeric_limits<std::uint64_t>::max());
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return std::move(**bytes);
}

std::expected<std::string, OsError> read_file_head(const std::string& path, std::size_t limit) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(OsError::from_errno(errno));
    // The buffer takes its full size up front and is cut back at the end: with a limit of 16 and a
    // 5-byte file, `filled` stops at 5 and the resize drops 11 zero bytes.
    std::string bytes(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, limit - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(OsError::from_errno(errno));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

std::expected<std::string, OsError> read_small_regular_file(const std::string& path, std::uint64_t max_bytes) {
    // O_NOCTTY keeps a terminal opened by this path from becoming the process's controlling
    // terminal.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(OsError::from_errno(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(OsError::from_errno(errno));
    if (S_ISDIR(info.st_mode)) return std::unexpected(OsError::from_errno(EISDIR));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(OsError::without_code("the file is not a regular file but a FIFO, socket or device"));
    const auto too_large = [&] {
        return std::unexpected(OsError::without_code(fmt::format("the file is larger than {} bytes", max_bytes)));
    };
    // A file already too large is refused before any reading. The cap goes to read_to_end as well,
    // because the file may grow after fstat, or report a size of 0 as many in /proc do.
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large();
    auto bytes = read_to_end(fd.get(), max_bytes);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (!*bytes) return too_large();
    return std::move(**bytes);
}

std::expected<void, OsError> write_file_bytes(const std::string& path, std::string_view bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return std::unexpected(OsError::from_errno(errno));
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd.get(), data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(OsError::from_errno(errno));
        }
        // A write may take only part of the data: if 60 of 100 bytes went out, the next round
        // starts at byte 60 with 40 left.
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Write errors the kernel had put off can surface here or at the close, so both results reach
    // the caller.
    if (::fsync(fd.get()) != 0) return std::unexpected(OsError::from_errno(errno));
    return fd.close();
}

}  // namespace orvane::platform
