// The engine's tool runs: FFmpeg runs whose output is dropped, ffprobe runs whose standard output
// is returned, and either started ahead of the moment it may go on. Any failure is FfmpegFailed.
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

// A tool run started before it may go on, so that its start (and its loading of libraries)
// overlaps other work. Two kinds: an FFmpeg run that reads standard input ("pipe:0"), which
// `finish` writes once; and an ffprobe run whose output ("-o") is a named pipe, which ffprobe opens
// before its input, so it reads the file it is given only once `finish` is called. Dropped
// unfinished, the run is killed. Started and finished (or dropped) by one thread: see
// platform::HeldChild.
class StartedTool {
public:
    // The held files must outlive the run.
    static VideoResult<StartedTool> ffmpeg_fed_on_input(const std::string& executable,
                                                        const std::vector<std::string>& arguments,
                                                        const std::vector<ToolFile>& files = {});
    // `arguments` name no output: the run is given its own.
    static VideoResult<StartedTool> ffprobe_held_at_output(const std::string& executable,
                                                           const std::vector<std::string>& arguments,
                                                           const std::vector<ToolFile>& files = {});
    StartedTool(StartedTool&&) noexcept;
    ~StartedTool();

    // Lets the run go on (giving it `input` on standard input, where it reads that) and waits for
    // it; its output, or a failure as capture_tool_output gives it (and as a run finished before).
    VideoResult<std::string> finish(std::string_view input = {});

private:
    struct Links;
    StartedTool(std::unique_ptr<Links> links, platform::HeldChild child);
    std::unique_ptr<Links> links_;
    // Declared after the links, so it goes first: they must stand while the run may open them.
    platform::HeldChild child_;
};

VideoResult<std::string> capture_tool_output(const std::string& executable,
                                             const std::vector<std::string>& arguments,
                                             const std::vector<ToolFile>& files = {});

}  // namespace orvane::video
