#include "video/tool_run.h"

#include "platform/child_process.h"
#include "video/utf8_text.h"

namespace orvane::video {

namespace {

// Runs the tool to its end; a failed start or collection, or any exit other than a clean 0, is
// FfmpegFailed. Standard error of a failure is passed on whole.
VideoResult<std::string> run_tool(const std::string& executable, const std::vector<std::string>& arguments) {
    auto outcome = platform::run_child(executable, arguments);
    if (!outcome) return std::unexpected(VideoError::ffmpeg_failed(outcome.error().text()));
    if (!outcome->succeeded()) return std::unexpected(VideoError::ffmpeg_failed(utf8_lossy(outcome->standard_error)));
    return std::move(outcome->standard_output);
}

}  // namespace

VideoResult<void> run_ffmpeg(const std::string& executable, const std::vector<std::string>& arguments) {
    auto result = run_tool(executable, arguments);
    if (!result) return std::unexpected(std::move(result.error()));
    return {};
}

VideoResult<std::string> capture_tool_output(const std::string& executable,
                                             const std::vector<std::string>& arguments) {
    return run_tool(executable, arguments);
}

}  // namespace orvane::video
