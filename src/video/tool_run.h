// The engine's tool runs: FFmpeg runs whose output is dropped, the same started ahead of what
// they read on standard input, and ffprobe runs whose standard output is returned. Any failure
// is FfmpegFailed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/exclusive_file.h"
#include "platform/process/child_process.h"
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

// An FFmpeg run started while what it reads on standard input ("pipe:0") is still being made, so
// that its start (and its loading of libraries) overlaps that work. Dropped unfinished, the run is
// killed. Started and finished (or dropped) by one thread: see platform::HeldChild.
class StartedFfmpeg {
public:
    // The held files must outlive the run.
    static VideoResult<StartedFfmpeg> start(const std::string& executable, const std::vector<std::string>& arguments,
                                            const std::vector<ToolFile>& files = {});
    StartedFfmpeg(StartedFfmpeg&&) noexcept;
    ~StartedFfmpeg();

    // Gives the run its standard input and waits for it, failing as run_ffmpeg does (and as a
    // run finished before).
    VideoResult<void> finish(std::string_view input);

private:
    struct Links;
    StartedFfmpeg(std::unique_ptr<Links> links, platform::HeldChild child);
    std::unique_ptr<Links> links_;
    // Declared after the links, so it goes first: they must stand while the run may open them.
    platform::HeldChild child_;
};

VideoResult<std::string> capture_tool_output(const std::string& executable,
                                             const std::vector<std::string>& arguments,
                                             const std::vector<ToolFile>& files = {});

}  // namespace orvane::video
