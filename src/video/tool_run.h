// The engine's two tool runs: FFmpeg runs whose output is dropped, and ffprobe runs whose
// standard output is returned. Any failure is FfmpegFailed.
#pragma once

#include <string>
#include <vector>

#include "video/video_error.h"

namespace orvane::video {

// A file path as an FFmpeg or ffprobe argument: a relative path gets "./" in front, so that a name
// beginning with "-" is not read as an option, nor one like "concat:x" as a protocol. The file
// named stays the same.
std::string path_argument(const std::string& path);

VideoResult<void> run_ffmpeg(const std::string& executable, const std::vector<std::string>& arguments);

VideoResult<std::string> capture_tool_output(const std::string& executable,
                                             const std::vector<std::string>& arguments);

}  // namespace orvane::video
