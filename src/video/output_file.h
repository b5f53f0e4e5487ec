// How a render's file reaches its place. The render opens the output's folder once, before its
// first run, and holds it to the end; it writes into a temporary sibling that it created there
// itself and holds open, and renames that onto the output's name inside the same folder only
// once everything has succeeded. So a failed render leaves whatever stood at the output path as
// it was, and a folder swapped for a link, or a link planted under either name, while the render
// runs cannot redirect the write or the rename.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/exclusive_file.h"
#include "platform/file_identity.h"
#include "video/video_error.h"

namespace orvane::video {

// The payload's start when the output's folder is no longer the one that was checked.
inline constexpr const char* kOutputFolderReplacedText = "output_path's folder was replaced after it was checked: ";

// A temporary sibling that the render created and holds.
struct OutputTemp {
    std::string path;  // its path text, as argument lists and messages name it
    std::string name;  // its name inside the output's folder
    platform::HeldFile file;
};

class OutputFolder {
public:
    // Opens the folder of `output_path` (the current folder for a bare file name). With
    // `authorized`, it must be that folder (the one the authorization check approved); any other,
    // reached because a name on the way was swapped meanwhile, is refused (InvalidOutputPath).
    static VideoResult<OutputFolder> open(const std::string& output_path,
                                          const std::optional<platform::FileIdentity>& authorized);

    const platform::FolderHandle& handle() const { return handle_; }

    // The output's own name inside the folder.
    const std::string& output_name() const { return output_name_; }

    // A new sibling of the output named by `platform::temp_sibling_path` with `tag` and `ext`, created
    // exclusively (never through a link, never over a name that is taken).
    VideoResult<OutputTemp> create_temp(std::string_view tag, std::string_view ext) const;

    // Removes a temporary sibling; nothing is reported, since the render's own result counts.
    void discard(const OutputTemp& temp) const;

    // Whether the output's path still leads into this folder; InvalidOutputPath when it does not,
    // since a result put in place would then not be where the output path says.
    VideoResult<void> check_still_reached() const;

    // Checks that the folder is still reached, then renames `temp` onto the output's name,
    // replacing a file (or a link, never what it points to) that is there. On failure `temp` is
    // removed and the output's name keeps what it had.
    VideoResult<void> put_in_place(const OutputTemp& temp) const;

private:
    OutputFolder(platform::FolderHandle handle, platform::FileIdentity identity, std::string output_path,
                 std::string output_name)
        : handle_(std::move(handle)), identity_(identity), output_path_(std::move(output_path)),
          output_name_(std::move(output_name)) {}

    platform::FolderHandle handle_;
    platform::FileIdentity identity_;
    std::string output_path_;
    std::string output_name_;
};

}  // namespace orvane::video
