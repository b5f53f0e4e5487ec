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
#include <utility>

#include "platform/files/exclusive_file.h"
#include "platform/process/exit_removals.h"
#include "platform/files/file_identity.h"
#include "video/video_error.h"

namespace orvane::video {

// The payload's start when the output's folder is no longer the one that was checked.
inline constexpr const char* kOutputFolderReplacedText = "output_path's folder was replaced after it was checked: ";
// Followed by the output path: the run ended well but left the file it was given empty.
inline constexpr const char* kOutputLeftEmptyText = "FFmpeg wrote nothing into the output file: ";

// The tags of the temporary siblings the renders make (`platform::temp_sibling_path`).
inline constexpr std::string_view kCoverOutputTag = "cover_output";
inline constexpr std::string_view kHiresAudioTag = "hires_audio";
inline constexpr std::string_view kHiresOutputTag = "hires_output";
inline constexpr std::string_view kTempSiblingTags[] = {kCoverOutputTag, kHiresAudioTag, kHiresOutputTag};

// A temporary sibling that the render created and holds (mode 0600 while it is written). It is
// removed when it goes, unless it has been put in place or kept; move-only.
class OutputTemp {
public:
    OutputTemp(OutputTemp&& other) noexcept
        : folder_(std::move(other.folder_)), path_(std::move(other.path_)), name_(std::move(other.name_)),
          file_(std::move(other.file_)), owned_(std::exchange(other.owned_, false)),
          at_exit_(std::move(other.at_exit_)) {}
    OutputTemp& operator=(OutputTemp&& other) noexcept;
    OutputTemp(const OutputTemp&) = delete;
    OutputTemp& operator=(const OutputTemp&) = delete;
    ~OutputTemp() { remove(); }

    const std::string& path() const { return path_; }  // as argument lists and messages name it
    const std::string& name() const { return name_; }  // its name inside the output's folder
    const platform::HeldFile& file() const { return file_; }

    // Leaves the file where it is, under its own name, from now on; gives its path.
    std::string keep();

private:
    friend class OutputFolder;
    OutputTemp(platform::FolderHandle folder, std::string path, std::string name, platform::HeldFile file);
    void remove();

    platform::FolderHandle folder_;
    std::string path_;
    std::string name_;
    platform::HeldFile file_;
    bool owned_ = true;
    platform::ExitRemoval at_exit_;
};

class OutputFolder {
public:
    // Opens the folder of `output_path` (the current folder for a bare file name). With
    // `authorized`, it must be that folder (the one the authorization check approved); any other,
    // reached because a name on the way was swapped meanwhile, is refused (InvalidOutputPath).
    // Temporary siblings and hidden links folders left there by earlier processes of the program
    // that have ended are removed, so every crash's leftovers go with the next render into the folder.
    static VideoResult<OutputFolder> open(const std::string& output_path,
                                          const std::optional<platform::FileIdentity>& authorized);

    const platform::FolderHandle& handle() const { return handle_; }

    // The output's own name inside the folder.
    const std::string& output_name() const { return output_name_; }

    // A new sibling of the output named by `platform::temp_sibling_path` with `tag` and `ext`, created
    // exclusively (never through a link, never over a name that is taken).
    VideoResult<OutputTemp> create_temp(std::string_view tag, std::string_view ext) const;

    // Whether the output's path still leads into this folder; InvalidOutputPath when it does not,
    // since a result put in place would then not be where the output path says.
    VideoResult<void> check_still_reached() const;

    // Gives `temp` the mode the file at the output's name has (a replaced file keeps who may read
    // it), or the usual mode of a new file when no regular file is there.
    VideoResult<void> take_output_mode(const OutputTemp& temp) const;

    // Checks that the folder is still reached and that `temp` holds something, gives it the
    // output's mode, then renames it onto the output's name, replacing a file (or a link, never
    // what it points to) that is there. On failure `temp` is removed and the output's name keeps
    // what it had.
    VideoResult<void> put_in_place(OutputTemp temp) const;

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
