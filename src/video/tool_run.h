// The engine's two tool runs: FFmpeg runs whose output is dropped, and ffprobe runs whose
// standard output is returned. Any failure is FfmpegFailed.
#pragma once

#include <string>
#include <vector>

#include "video/video_error.h"

namespace orvane::video {

VideoResult<void> run_ffmpeg(const std::string& executable, const std::vector<std::string>& arguments);

VideoResult<std::string> capture_tool_output(const std::string& executable,
                                             const std::vector<std::string>& arguments);

}  // namespace orvane::video
