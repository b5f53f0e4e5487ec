#include "video/cover_image_check.h"

#include "platform/files/path_rules.h"
#include "video/tool_run.h"

namespace orvane::video {

using platform::ffmpeg_path_arg;

std::vector<std::string> cover_image_check_args(const std::string& image_path) {
    // The same demuxer the render uses, without the loop.
    return {"-hide_banner", "-xerror", "-f", "image2", "-pattern_type", "none",
            "-i", ffmpeg_path_arg(image_path), "-frames:v", "1", "-f", "null", "-"};
}

VideoResult<void> check_cover_image_decodes(const std::string& ffmpeg, const std::string& image_path) {
    return run_ffmpeg(ffmpeg, cover_image_check_args(image_path));
}

}  // namespace orvane::video
