// The full re-encode's FFmpeg argument list: both inputs decoded, the whole output encoded anew
// with libx264 through the cover graph.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "video/render_request.h"
#include "video/video_probe.h"

namespace orvane::video {

// Everything after the program name; `transition` is the effective one of the duration checks,
// `picture_end` where the source's last picture ends (seconds from the container's start),
// `image_decoder` what the cover holds (image_input_args).
std::vector<std::string> full_reencode_args(const RenderVideoRequest& request, const VideoMetadata& metadata,
                                            double transition, double picture_end,
                                            const std::optional<std::string>& image_decoder = std::nullopt);

}  // namespace orvane::video
