// What a path names on disk: the file's identity (device and inode, links followed), a stamp
// that changes with any change of the file, whether the path itself is a symbolic link, and
// whether anything exists there. Its canonical form is `real_path` (platform/files/path_status.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::platform {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file that `path` reaches, following links; none when it cannot be read.
std::optional<FileIdentity> file_identity(const std::string& path);

struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const FileTime&) const = default;
};

// One stat(2) of a file: equal stamps mean the same file, unchanged. Replacing it (new inode),
// writing to it (size, modification time), touching it or changing its mode or owner (change
// time) all give a different stamp.
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    FileTime modified;
    FileTime changed;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file that `path` reaches, following links; none when it cannot be read.
std::optional<FileStamp> file_stamp(const std::string& path);

// Whether `path` itself is a symbolic link (dangling or not); false when it does not exist.
bool is_symbolic_link(const std::string& path);

// Whether anything exists at `path`, following links (a folder counts). Every query here answers
// "nothing" for a path holding a NUL, which the system would read as a shorter name.
bool path_exists(const std::string& path);

}  // namespace orvane::platform
