/*
 * Creates private work folders and deletes whole trees. A PrivateFolder owns one folder by its
 * path: creating it also registers an at-exit action that removes the tree, and remove() cancels
 * that action before deleting the tree itself. An empty path means the object owns nothing.
 * Deletion works through open descriptors below the top folder and carries on past failures, so as
 * much as possible goes.
 */
#include "platform/files/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/files/path_rules.h"
#include "platform/files/temp_name.h"
#include "platform/files/unique_fd.h"

namespace orvane::platform {

namespace {

std::unexpected<OsError> last_error() { return std::unexpected(OsError::from_errno(errno)); }

// Empties the folder open at `dir_fd`, descending into sub-folders by descriptor so that a name
// swapped for a link meanwhile is removed, not followed.
std::expected<void, OsError> empty_folder(UniqueFd dir_fd) {
    // On success the stream takes over the descriptor and closedir closes it, hence the release
    // below; on failure `dir_fd` still owns it.
    DIR* dir = fdopendir(dir_fd.get());
    if (dir == nullptr) return last_error();
    dir_fd.release();  // the listing owns it now
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be 0 beforehand.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    std::expected<void, OsError> result;
    if (errno != 0) result = last_error();
    const int fd = dirfd(dir);
    // The names were collected first, so deleting does not disturb the listing while it is being
    // read.
    for (const std::string& name : names) {
        if (unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
        // Linux answers EISDIR when a folder is unlinked as a file, and POSIX names EPERM; only
        // these two lead on to the folder branch. Any other error is noted and the next name is
        // tried.
        if (errno != EISDIR && errno != EPERM) {
            if (result) result = last_error();
            continue;
        }
        UniqueFd child(openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.valid()) {
            if (result) result = last_error();
            continue;
        }
        // Only the first error is kept, and the folder's own removal is still attempted after a
        // failure inside it.
        if (auto emptied = empty_folder(std::move(child)); !emptied && result) result = emptied;
        if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && result) result = last_error();
    }
    closedir(dir);
    return result;
}

}  // namespace

std::string system_temp_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, because its meaning would change with the current folder.
    if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
    return "/tmp";
}

std::expected<void, OsError> create_symbolic_link(const std::string& target, const std::string& path) {
    if (holds_nul(target) || holds_nul(path))
        return std::unexpected(OsError::from_errno(EINVAL));
    if (symlink(target.c_str(), path.c_str()) != 0) return last_error();
    return {};
}

// Missing ancestors get mode 0755 and may already exist, but the last folder must be new: EEXIST
// there is an error, so the caller never shares a folder made by someone else. For "/tmp/a/b",
// "/tmp" and "/tmp/a" are ancestors and "b" gets 0700.
std::expected<void, OsError> create_private_folder(const std::string& path) {
    // Ancestors: each prefix up to a "/" that is not the last byte.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (slash + 1 >= path.size()) break;
        const std::string prefix = path.substr(0, slash);
        if (prefix.empty() || prefix.back() == '/') continue;
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return last_error();
    }
    if (mkdir(path.c_str(), 0700) != 0) return last_error();
    return {};
}

std::expected<void, OsError> remove_tree(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        // A tree that is already gone counts as removed, so calling this twice does no harm.
        if (errno == ENOENT) return {};
        // A link (ELOOP) or anything that is not a folder: remove that name alone.
        if (errno == ELOOP || errno == ENOTDIR) {
            if (unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
            return {};
        }
        return last_error();
    }
    auto emptied = empty_folder(std::move(fd));
    if (rmdir(path.c_str()) != 0 && errno != ENOENT) return last_error();
    return emptied;
}

std::expected<PrivateFolder, OsError> PrivateFolder::create(std::string_view prefix) {
    std::string path = private_folder_path(prefix);
    if (auto made = create_private_folder(path); !made) return std::unexpected(made.error());
    return PrivateFolder(std::move(path));
}

// Unlike create, this makes no ancestors: `folder` must already exist, or mkdir fails.
std::expected<PrivateFolder, OsError> PrivateFolder::create_in(const std::string& folder, std::string_view prefix) {
    std::string path = private_folder_path_in(folder, prefix);
    if (holds_nul(path)) return std::unexpected(OsError::from_errno(EINVAL));
    if (mkdir(path.c_str(), 0700) != 0) return last_error();
    return PrivateFolder(std::move(path));
}

// The action captures a copy of the path, not `this`, so it stays usable when the object moves. It
// copies from `path_` because the parameter has been moved from by then.
PrivateFolder::PrivateFolder(std::string path)
    : path_(std::move(path)), at_exit_([path = path_] { (void)remove_tree(path); }) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        // The folder held so far is deleted before its path is overwritten; otherwise nothing
        // would name it any more. Clearing the other path then leaves one owner.
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
        at_exit_ = std::move(other.at_exit_);
    }
    return *this;
}

void PrivateFolder::remove() {
    if (path_.empty()) return;
    at_exit_.cancel();
    (void)remove_tree(path_);  // nothing to report: the job's own result counts
    path_.clear();
}

}  // namespace orvane::platform
