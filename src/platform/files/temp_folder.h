// Private working folders: made exclusively for this user (mode 0700, never over an existing name)
// and removed again without ever following a symbolic link out of the folder.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "platform/process/exit_removals.h"
#include "platform/text/os_error.h"

namespace orvane::platform {

// The system's temporary folder: $TMPDIR when it is an absolute path, /tmp otherwise.
std::string system_temp_folder();

// Creates the missing ancestors of `path` (an existing one is fine), then `path` itself with mode
// 0700; fails with EEXIST when anything, a link included, already has that name.
std::expected<void, OsError> create_private_folder(const std::string& path);

// Creates a symbolic link at `path` that holds `target`; fails (EEXIST) when the name is taken.
std::expected<void, OsError> create_symbolic_link(const std::string& target, const std::string& path);

// Removes `path` with everything in it. Links inside are removed as links, never followed; when
// `path` itself is a link or a file, only that name is removed. A missing path is no error.
std::expected<void, OsError> remove_tree(const std::string& path);

// A work folder of this process and this moment, `private_folder_path(prefix)`, made by
// `create_private_folder` and removed with everything in it when its owner goes, or by the
// program's last step when the program ends first. Move-only.
class PrivateFolder {
public:
    static std::expected<PrivateFolder, OsError> create(std::string_view prefix);
    // The same in `folder` (`private_folder_path_in`), which must exist already.
    static std::expected<PrivateFolder, OsError> create_in(const std::string& folder, std::string_view prefix);

    PrivateFolder(PrivateFolder&& other) noexcept
        : path_(std::exchange(other.path_, std::string())), at_exit_(std::move(other.at_exit_)) {}
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() { remove(); }

    const std::string& path() const { return path_; }

private:
    explicit PrivateFolder(std::string path);
    void remove();

    std::string path_;
    ExitRemoval at_exit_;
};

}  // namespace orvane::platform
