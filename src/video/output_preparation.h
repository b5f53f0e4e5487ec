// What every render does with its output path before its first run: refuse a path it cannot or
// must not write, make the output's folder, and open it (`OutputFolder`). Every refusal comes
// before any folder is made, so a refused path leaves nothing behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files/file_identity.h"
#include "video/output_file.h"
#include "video/video_error.h"

namespace orvane::video {

struct OutputRefusals {
    // When set, a file (or folder) already at the output path is refused, InvalidOutputPath with
    // this text followed by the path; it comes before the folder check, so an existing folder is
    // told as existing.
    std::optional<std::string_view> existing_text;
    struct Inputs {
        std::string video_path;
        std::string image_path;
    };
    // When set, the render's inputs: the output must be a single file that neither of them is, and
    // no symbolic link (FFmpeg's "-y" would overwrite whatever it reaches).
    std::optional<Inputs> inputs;
};

// In order: `check_output_path`, the existing file, `check_output_names_a_file`, then with the
// inputs `check_output_is_one_file` and `check_output_not_source`; then the output's folder is
// made and opened (`OutputFolder::open` with `authorized`).
VideoResult<OutputFolder> prepare_output(const std::string& output_path, const OutputRefusals& refusals,
                                         const std::optional<platform::FileIdentity>& authorized);

}  // namespace orvane::video
