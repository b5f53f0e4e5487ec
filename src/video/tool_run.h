// The engine's tool runs: FFmpeg runs whose output is dropped, ffprobe runs whose standard output
// is returned, and either started ahead of the moment it may go on. Any failure is FfmpegFailed.
// No run waits for ever: each is killed once it outruns the bounds below, and fails saying so.
#pragma once

#include <chrono>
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

// How long the tool runs may take. An FFmpeg run rewrites its stats line on standard error every
// half second, whose frame count, size and output time move with every frame it takes in or
// writes out: one that shows no such move for `ffmpeg_stall` is stuck (an input that never ends
// waiting on one that has). ffprobe runs at level "error" print nothing until they end, so only
// their deadline holds them. A run's deadline is `allowance` plus, for each second of media the
// run works through (where the caller knows it), `ffmpeg_per_media_second` (an encode) or
// `ffprobe_per_media_second` (a reading); an FFmpeg run of unknown length is held by its stall
// bound alone. "-version" gets `version_answer` in all.
struct ToolBounds {
    // FFmpeg's longest legitimate silence is its start: the first stats line comes only once its
    // inputs are open and its filters and encoder are set up. A 1080p opening ("medium" x264,
    // crossfade) took 131 s to it on an 8-core machine at load 30 with the run at the lowest
    // priority; past that first report no pause exceeded a second. Twice the worst start seen.
    std::chrono::milliseconds ffmpeg_stall{300'000};
    // Starting the tools and opening the files, whatever the length.
    std::chrono::milliseconds allowance{600'000};
    // "slow" x264 of 1080p at 30 fps keeps 1.2 frames a second at this rate: an old two-core
    // machine makes several times that. A copy or a reading is far quicker than real time.
    double ffmpeg_per_media_second = 25.0;
    double ffprobe_per_media_second = 1.0;
    // "-version" took up to 2.6 s at the lowest priority on that loaded machine, under 1.5 s
    // otherwise; a tool that has not answered in four times that is taken for one that never will.
    std::chrono::milliseconds version_answer{10'000};
};

// The bounds in force; tests set small ones. Safe from any thread.
ToolBounds tool_bounds();
void set_tool_bounds(const ToolBounds& bounds);

// The bounds of one run: of an FFmpeg run (`ffmpeg`) or an ffprobe run, over `media_seconds` of
// media (0 when not known).
platform::RunBounds run_bounds(bool ffmpeg, double media_seconds);

// The failure of a run killed for outrunning its bounds, naming the tool by its file name.
VideoError outrun_bounds_error(const std::string& executable, const platform::ChildOutcome& outcome,
                               const platform::RunBounds& bounds);

// `media_seconds`: what the run works through, for its deadline (0 when not known).
VideoResult<void> run_ffmpeg(const std::string& executable, const std::vector<std::string>& arguments,
                             const std::vector<ToolFile>& files = {}, double media_seconds = 0);

// A tool run started before it may go on, so that its start (and its loading of libraries)
// overlaps other work. Two kinds: an FFmpeg run that reads standard input ("pipe:0"), which
// `finish` writes once; and an ffprobe run whose output ("-o") is a named pipe, which ffprobe opens
// before its input, so it reads the file it is given only once `finish` is called. Dropped
// unfinished, the run is killed. Started and finished (or dropped) by one thread: see
// platform::HeldChild.
class StartedTool {
public:
    // The held files must outlive the run.
    // Its bounds count from `finish`.
    static VideoResult<StartedTool> ffmpeg_fed_on_input(const std::string& executable,
                                                        const std::vector<std::string>& arguments,
                                                        const std::vector<ToolFile>& files = {},
                                                        double media_seconds = 0);
    // `arguments` name no output: the run is given its own.
    static VideoResult<StartedTool> ffprobe_held_at_output(const std::string& executable,
                                                           const std::vector<std::string>& arguments,
                                                           const std::vector<ToolFile>& files = {},
                                                           double media_seconds = 0);
    StartedTool(StartedTool&&) noexcept;
    ~StartedTool();

    // Lets the run go on (giving it `input` on standard input, where it reads that) and waits for
    // it; its output, or a failure as capture_tool_output gives it (and as a run finished before).
    VideoResult<std::string> finish(std::string_view input = {});

private:
    struct Links;
    StartedTool(std::unique_ptr<Links> links, platform::HeldChild child, std::string executable,
                platform::RunBounds bounds);
    std::unique_ptr<Links> links_;
    std::string executable_;
    platform::RunBounds bounds_;
    // Declared after the links, so it goes first: they must stand while the run may open them.
    platform::HeldChild child_;
};

VideoResult<std::string> capture_tool_output(const std::string& executable,
                                             const std::vector<std::string>& arguments,
                                             const std::vector<ToolFile>& files = {}, double media_seconds = 0);

}  // namespace orvane::video
