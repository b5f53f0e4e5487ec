/*
 * Takes an output path through its refusals and ends with its folder open, stopping at the first
 * step that fails and handing that step's error back. The order matters: cheap questions about the
 * path come first, and the folder is made and opened last.
 */
#include "video/output_preparation.h"

#include "video/output_guard.h"
#include "video/render_request.h"

namespace orvane::video {

VideoResult<OutputFolder> prepare_output(const std::string& output_path, const OutputRefusals& refusals,
                                         const std::optional<platform::FileIdentity>& authorized) {
    if (auto checked = check_output_path(output_path); !checked) return std::unexpected(checked.error());
    if (refusals.existing_text && platform::path_exists(output_path))
        return std::unexpected(VideoError::invalid_output_path(std::string(*refusals.existing_text) + output_path));
    if (auto names_file = check_output_names_a_file(output_path); !names_file)
        return std::unexpected(names_file.error());
    // Without inputs, a symbolic link or a several-file extension such as ".png" is not refused by
    // this function.
    if (refusals.inputs) {
        if (auto one_file = check_output_is_one_file(output_path); !one_file) return std::unexpected(one_file.error());
        if (auto guarded = check_output_not_source(output_path, refusals.inputs->video_path, refusals.inputs->image_path);
            !guarded)
            return std::unexpected(guarded.error());
    }
    // The folder has to exist before `open` can take hold of it.
    if (auto created = create_output_parent(output_path); !created) return std::unexpected(created.error());
    return OutputFolder::open(output_path, authorized);
}

}  // namespace orvane::video
