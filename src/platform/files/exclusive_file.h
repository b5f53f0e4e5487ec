// Files that a job creates beside its output: made exclusively (never through a link, never over
// an existing name), moved into place in one step, and removed again. A job that must not be
// redirected holds its output's folder open and works by name inside that very folder, and holds
// the files it made open too, so that a child writes them through their descriptors.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/file_identity.h"
#include "platform/text/os_error.h"
#include "platform/files/unique_fd.h"

namespace orvane::platform {

// Creates an empty regular file at `path`; fails (EEXIST, ELOOP...) when anything, a dangling
// link included, already has that name.
std::expected<void, OsError> create_file_exclusively(const std::string& path);

// Removes a file (not a folder); a link is removed, never its target.
std::expected<void, OsError> remove_file(const std::string& path);

// Moves `from` onto `to` in one step, replacing a file that is there: readers of `to` see the old
// file or the new one, never neither.
std::expected<void, OsError> rename_replacing(const std::string& from, const std::string& to);

// Moves `from` onto `to` only when nothing has that name yet (EEXIST otherwise), so a file that
// appeared in the meantime is never replaced.
std::expected<void, OsError> rename_without_replacing(const std::string& from, const std::string& to);

// The mode a file created by this process gets when nothing else decides it: 0666 less the
// process's umask (read without changing it).
unsigned usual_file_mode();

// A file this process created and keeps open (close-on-exec, numbered 3 or higher). Move-only;
// closes its descriptor when it goes.
class HeldFile {
public:
    explicit HeldFile(UniqueFd descriptor) : descriptor_(std::move(descriptor)) {}

    int descriptor() const { return descriptor_.get(); }

    // Sets the file's permission bits (its owner may, whatever they are now).
    std::expected<void, OsError> set_mode(unsigned mode) const;

    std::expected<std::uint64_t, OsError> size() const;

    // The name that leads to this very file in a child that keeps the descriptor at its number
    // ("/proc/self/fd/{n}"): opening it opens the file itself, whatever its name is by then.
    std::string descriptor_path() const;

private:
    UniqueFd descriptor_;
};

// A folder held open by descriptor. Every name given to it is looked up in this very folder,
// whatever becomes of the folder's path meanwhile (moved, or swapped for a link to somewhere
// else). Names are single components: a "/", ".", ".." or an empty name is refused (EINVAL).
class FolderHandle {
public:
    // Opens the folder that `path` reaches, links followed; an empty path is the current folder.
    static std::expected<FolderHandle, OsError> open(const std::string& path);

    std::expected<FileIdentity, OsError> identity() const;

    // A second handle on the same folder, for an owner that outlives this one.
    std::expected<FolderHandle, OsError> duplicate() const;

    // Where the folder stands now: its absolute path, links resolved, as the system names it
    // (ENOENT once it has been removed).
    std::expected<std::string, OsError> canonical_path() const;

    // Creates `name` exclusively, as `create_file_exclusively` does, and keeps it open.
    std::expected<HeldFile, OsError> create_file(const std::string& name) const;

    // The same with the permission bits `mode` (before the umask), such as 0600 for a file no one
    // else may read while it is written.
    std::expected<HeldFile, OsError> create_private_file(const std::string& name, unsigned mode) const;

    // The permission bits of the regular file `name` (links not followed); nothing when no such
    // file is there (a link, a folder or nothing at all).
    std::expected<std::optional<unsigned>, OsError> file_mode(const std::string& name) const;

    // The names the folder holds, "." and ".." left out.
    std::expected<std::vector<std::string>, OsError> names() const;

    std::expected<void, OsError> remove_file(const std::string& name) const;
    std::expected<void, OsError> rename_replacing(const std::string& from, const std::string& to) const;
    std::expected<void, OsError> rename_without_replacing(const std::string& from, const std::string& to) const;

private:
    explicit FolderHandle(UniqueFd descriptor) : descriptor_(std::move(descriptor)) {}
    UniqueFd descriptor_;
};

}  // namespace orvane::platform
