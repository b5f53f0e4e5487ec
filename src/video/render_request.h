// The parameters of one cover render and the checks that stand before the first FFmpeg run.
#pragma once

#include <cstdint>
#include <string>

#include "video/video_error.h"
#include "video/video_probe.h"

namespace orvane::video {

// Field names follow the page's JSON keys.
struct RenderVideoRequest {
    std::string imagePath;
    std::string videoPath;
    std::string outputPath;
    std::string mode;
    double coverDuration = 0;
    double transitionDuration = 0;
    std::string imageFitMode;
    std::string renderStrategy;
    std::string audioStrategy;
    std::string preset;
    std::uint32_t crf = 0;
};

// The effective transition: transitionDuration in "crossfade" mode, 0.0 otherwise.
VideoResult<double> validate_cover_and_transition(const RenderVideoRequest& request,
                                                  const VideoMetadata& metadata);

VideoResult<void> check_output_path(const std::string& output_path);

VideoResult<void> create_output_parent(const std::string& output_path);

}  // namespace orvane::video
