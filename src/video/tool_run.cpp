#include "video/tool_run.h"

#include <cmath>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/process/child_process.h"
#include "platform/files/temp_folder.h"
#include "platform/files/temp_name.h"
#include "platform/files/path_rules.h"
#include "platform/text/utf8_text.h"
#include "video/tool_failure_text.h"
#include "video/work_folders.h"

namespace orvane::video {

using platform::path_file_name;
using platform::path_join;
using platform::path_parent;

namespace {

struct SharedBounds {
    std::mutex mutex;
    ToolBounds bounds;
};

SharedBounds& shared_bounds() {
    static SharedBounds shared;
    return shared;
}

// Seconds as the messages give them: "120", "0.5".
std::string seconds_text(std::chrono::milliseconds duration) {
    return fmt::format("{:g}", static_cast<double>(duration.count()) / 1000.0);
}

// The held files reach the tool through links in a private folder of this run alone, each
// holding "/proc/self/fd/{n}" of a descriptor the tool inherits: the tool opens the file itself.
// The folder is this user's (mode 0700, made afresh), so no one else can change those links.
struct FileLinks {
    std::optional<platform::PrivateFolder> folder;  // removed with the links: the files stay with their holders
    std::vector<std::string> arguments;
    std::vector<int> descriptors;
    std::vector<NameInPlace> names;  // each link, and the argument it stands for
};

// A failed start or collection, or any exit other than a clean 0, is FfmpegFailed. The text of
// a failure is the tool's standard error as tool_failure_text gives it, so that it names the
// files as the arguments did, not the links the tool was given.
// The page's log shows that text as the failure's message: FFmpeg's own words are what the user reads.
VideoResult<std::string> tool_result(std::expected<platform::ChildOutcome, platform::OsError> outcome,
                                     const FileLinks& links) {
    if (!outcome) return std::unexpected(VideoError::ffmpeg_failed(outcome.error().text()));
    if (!outcome->succeeded())
        return std::unexpected(VideoError::ffmpeg_failed(
            tool_failure_text(outcome->standard_error, outcome->standard_error_dropped, links.names)));
    return std::move(outcome->standard_output);
}

// As tool_result, for a run that may have been killed for outrunning `bounds`.
VideoResult<std::string> bounded_result(const std::string& executable,
                                        std::expected<platform::ChildOutcome, platform::OsError> outcome,
                                        const platform::RunBounds& bounds, const FileLinks& links) {
    if (outcome && outcome->bound != platform::BoundReached::none)
        return std::unexpected(outrun_bounds_error(executable, *outcome, bounds));
    return tool_result(std::move(outcome), links);
}

// The links' folder: in the system's temporary folder, or, where that cannot be used (TMPDIR
// names a file, a full or read-only /tmp), beside the first file the run is handed, whose folder
// the job has just written in; hidden there, as the job's other files beside its output are.
VideoResult<platform::PrivateFolder> make_links_folder(const std::vector<ToolFile>& files) {
    auto in_temp = platform::PrivateFolder::create(kToolFilesFolderPrefix);
    if (in_temp) return std::move(*in_temp);
    std::string text =
        fmt::format("cannot create a folder in {}: {}", platform::system_temp_folder(), in_temp.error().text());
    if (!files.empty()) {
        const std::string beside = path_parent(files.front().argument).value_or(".");
        auto in_output = platform::PrivateFolder::create_in(beside, kHiddenToolFilesFolderPrefix);
        if (in_output) return std::move(*in_output);
        text += fmt::format(", nor one in {}: {}", beside, in_output.error().text());
    }
    return std::unexpected(VideoError::io(platform::OsError::without_code(std::move(text))));
}

// `own_folder` makes the folder even for no file, for what else the run keeps there.
VideoResult<FileLinks> link_files(std::vector<std::string> arguments, const std::vector<ToolFile>& files,
                                  bool own_folder = false) {
    FileLinks links;
    if (!files.empty() || own_folder) {
        auto folder = make_links_folder(files);
        if (!folder) return std::unexpected(folder.error());
        links.folder.emplace(std::move(*folder));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ToolFile& file = files[i];
        // A numbered folder per file keeps two files of one name apart.
        const std::string folder = path_join(links.folder->path(), std::to_string(i));
        const std::string link = path_join(folder, path_file_name(file.argument).value_or("file"));
        auto made = platform::create_private_folder(folder);
        if (made) made = platform::create_symbolic_link(file.file.descriptor_path(), link);
        if (!made)
            return std::unexpected(VideoError::io(platform::OsError::without_code(
                fmt::format("cannot create the link {}: {}", link, made.error().text()))));
        for (std::string& argument : arguments)
            if (argument == file.argument) argument = link;
        links.descriptors.push_back(file.file.descriptor());
        links.names.push_back({link, file.argument});
    }
    links.arguments = std::move(arguments);
    return links;
}

VideoResult<std::string> run_tool_with_files(const std::string& executable, std::vector<std::string> arguments,
                                             const std::vector<ToolFile>& files, const platform::RunBounds& bounds) {
    const VideoResult<FileLinks> links = link_files(std::move(arguments), files);
    if (!links) return std::unexpected(links.error());
    return bounded_result(executable, platform::run_child(executable, links->arguments, links->descriptors, bounds),
                          bounds, *links);
}

}  // namespace

ToolBounds tool_bounds() {
    SharedBounds& shared = shared_bounds();
    std::lock_guard lock(shared.mutex);
    return shared.bounds;
}

void set_tool_bounds(const ToolBounds& bounds) {
    SharedBounds& shared = shared_bounds();
    std::lock_guard lock(shared.mutex);
    shared.bounds = bounds;
}

platform::RunBounds run_bounds(bool ffmpeg, double media_seconds) {
    const ToolBounds bounds = tool_bounds();
    platform::RunBounds run;
    const bool known = std::isfinite(media_seconds) && media_seconds > 0;
    const double per_second = ffmpeg ? bounds.ffmpeg_per_media_second : bounds.ffprobe_per_media_second;
    if (known || !ffmpeg)
        run.deadline = bounds.allowance + std::chrono::milliseconds(static_cast<long long>(
                                              std::ceil((known ? media_seconds : 0.0) * per_second * 1000.0)));
    if (ffmpeg) {
        run.stall = bounds.ffmpeg_stall;
        // The fields of FFmpeg's stats line that move with the work, in 5.1 ("size=") and 7.1
        // alike; its clock fields ("speed=", "elapsed=") move while it waits.
        run.progress_keys = {"frame=", "size=", "time="};
    }
    return run;
}

VideoError outrun_bounds_error(const std::string& executable, const platform::ChildOutcome& outcome,
                               const platform::RunBounds& bounds) {
    const std::string tool = path_file_name(executable).value_or(executable);
    if (outcome.bound == platform::BoundReached::stall)
        return VideoError::ffmpeg_failed(fmt::format("{} 已有 {} 秒没有任何进展（没有写出输出，也没有报告进度），已终止",
                                                     tool, seconds_text(bounds.stall)));
    return VideoError::ffmpeg_failed(
        fmt::format("{} 运行超过了 {} 秒的时限，已终止", tool, seconds_text(bounds.deadline)));
}

VideoResult<void> run_ffmpeg(const std::string& executable, const std::vector<std::string>& arguments,
                             const std::vector<ToolFile>& files, double media_seconds) {
    auto result = run_tool_with_files(executable, arguments, files, run_bounds(true, media_seconds));
    if (!result) return std::unexpected(std::move(result.error()));
    return {};
}

VideoResult<std::string> capture_tool_output(const std::string& executable,
                                             const std::vector<std::string>& arguments,
                                             const std::vector<ToolFile>& files, double media_seconds) {
    return run_tool_with_files(executable, arguments, files, run_bounds(false, media_seconds));
}

struct StartedTool::Links : FileLinks {};

StartedTool::StartedTool(std::unique_ptr<Links> links, platform::HeldChild child, std::string executable,
                         platform::RunBounds bounds)
    : links_(std::move(links)), executable_(std::move(executable)), bounds_(std::move(bounds)),
      child_(std::move(child)) {}
StartedTool::StartedTool(StartedTool&&) noexcept = default;
StartedTool::~StartedTool() = default;

VideoResult<StartedTool> StartedTool::ffmpeg_fed_on_input(const std::string& executable,
                                                          const std::vector<std::string>& arguments,
                                                          const std::vector<ToolFile>& files, double media_seconds) {
    VideoResult<FileLinks> links = link_files(arguments, files);
    if (!links) return std::unexpected(links.error());
    platform::RunBounds bounds = run_bounds(true, media_seconds);
    auto child = platform::HeldChild::start(executable, links->arguments, links->descriptors, bounds);
    if (!child) return std::unexpected(VideoError::ffmpeg_failed(child.error().text()));
    return StartedTool(std::make_unique<Links>(Links{std::move(*links)}), std::move(*child), executable,
                       std::move(bounds));
}

VideoResult<StartedTool> StartedTool::ffprobe_held_at_output(const std::string& executable,
                                                             const std::vector<std::string>& arguments,
                                                             const std::vector<ToolFile>& files,
                                                             double media_seconds) {
    VideoResult<FileLinks> links = link_files(arguments, files, true);
    if (!links) return std::unexpected(links.error());
    // In the run's own private folder, beside its links: no one else can put anything there.
    const std::string output = path_join(links->folder->path(), "output");
    links->arguments.insert(links->arguments.begin(), {"-o", output});
    platform::RunBounds bounds = run_bounds(false, media_seconds);
    auto child =
        platform::HeldChild::start_with_output_pipe(executable, links->arguments, output, links->descriptors, bounds);
    if (!child) return std::unexpected(VideoError::ffmpeg_failed(child.error().text()));
    return StartedTool(std::make_unique<Links>(Links{std::move(*links)}), std::move(*child), executable,
                       std::move(bounds));
}

VideoResult<std::string> StartedTool::finish(std::string_view input) {
    return bounded_result(executable_, child_.finish(input), bounds_, *links_);
}

}  // namespace orvane::video
