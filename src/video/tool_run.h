// The engine's two tool runs: FFmpeg runs whose output is dropped, and ffprobe runs whose
// standard output is returned. Any failure is FfmpegFailed.
#pragma once

#include <string>
#include <vector>

#include "platform/files/exclusive_file.h"
#include "video/video_error.h"

namespace orvane::video {

// A file that a run hands to the tool by its descriptor: every argument that equals `argument`
// (the path text that the argument list names the file by) reaches the tool as a name that
// leads to `file` itself. The name keeps the argument's final component, so the tool reads the
// container from the same extension, but no change of a folder or of the file's own name can
// make the tool write or read anything else.
struct ToolFile {
    std::string argument;
    const platform::HeldFile& file;
};

VideoResult<void> run_ffmpeg(const std::string& executable, const std::vector<std::string>& arguments,
                             const std::vector<ToolFile>& files = {});

VideoResult<std::string> capture_tool_output(const std::string& executable,
                                             const std::vector<std::string>& arguments,
                                             const std::vector<ToolFile>& files = {});

}  // namespace orvane::video
