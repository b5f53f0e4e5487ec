// Smart copy: encode only the opening up to a key frame, copy the rest of the video stream.
#pragma once

#include <string>

#include "video/output_file.h"
#include "video/render_request.h"
#include "video/video_error.h"
#include "video/video_probe.h"

namespace orvane::video {

// The cover render's smart-copy branch, after the probe and the duration checks: refuses what it
// cannot copy, renders in a temporary folder of its own and removes that folder whatever happens;
// the output goes into `output`, the output's held folder.
VideoResult<void> render_with_smart_copy(const std::string& ffmpeg, const RenderVideoRequest& request,
                                         const VideoMetadata& metadata, const OutputFolder& output);

}  // namespace orvane::video
