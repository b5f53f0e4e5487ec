#include "video/tool_run.h"

#include <fmt/format.h>

#include "platform/process/child_process.h"
#include "platform/files/temp_folder.h"
#include "platform/files/temp_name.h"
#include "platform/files/path_rules.h"
#include "platform/text/utf8_text.h"
#include "video/work_folders.h"

namespace orvane::video {

using platform::path_file_name;
using platform::path_join;
using platform::utf8_lossy;

namespace {

// Runs the tool to its end; a failed start or collection, or any exit other than a clean 0, is
// FfmpegFailed. Standard error of a failure is passed on whole.
VideoResult<std::string> run_tool(const std::string& executable, const std::vector<std::string>& arguments,
                                  const std::vector<int>& descriptors = {}) {
    auto outcome = platform::run_child(executable, arguments, descriptors);
    if (!outcome) return std::unexpected(VideoError::ffmpeg_failed(outcome.error().text()));
    if (!outcome->succeeded()) return std::unexpected(VideoError::ffmpeg_failed(utf8_lossy(outcome->standard_error)));
    return std::move(outcome->standard_output);
}

// The held files reach the tool through links in a private folder of this run alone, each
// holding "/proc/self/fd/{n}" of a descriptor the tool inherits: the tool opens the file itself.
// The folder is this user's (mode 0700, made afresh), so no one else can change those links.
VideoResult<std::string> run_tool_with_files(const std::string& executable, std::vector<std::string> arguments,
                                             const std::vector<ToolFile>& files) {
    if (files.empty()) return run_tool(executable, arguments);
    // Removed whatever the outcome: only links, the files themselves stay with their holders.
    auto links = platform::PrivateFolder::create(kToolFilesFolderPrefix);
    if (!links) return std::unexpected(VideoError::ffmpeg_failed(links.error().text()));
    std::vector<int> descriptors;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ToolFile& file = files[i];
        // A numbered folder per file keeps two files of one name apart.
        const std::string folder = path_join(links->path(), std::to_string(i));
        const std::string link = path_join(folder, path_file_name(file.argument).value_or("file"));
        auto made = platform::create_private_folder(folder);
        if (made) made = platform::create_symbolic_link(file.file.descriptor_path(), link);
        if (!made) return std::unexpected(VideoError::ffmpeg_failed(made.error().text()));
        for (std::string& argument : arguments)
            if (argument == file.argument) argument = link;
        descriptors.push_back(file.file.descriptor());
    }
    VideoResult<std::string> result = run_tool(executable, arguments, descriptors);
    return result;
}

}  // namespace

VideoResult<void> run_ffmpeg(const std::string& executable, const std::vector<std::string>& arguments,
                             const std::vector<ToolFile>& files) {
    auto result = run_tool_with_files(executable, arguments, files);
    if (!result) return std::unexpected(std::move(result.error()));
    return {};
}

VideoResult<std::string> capture_tool_output(const std::string& executable,
                                             const std::vector<std::string>& arguments,
                                             const std::vector<ToolFile>& files) {
    return run_tool_with_files(executable, arguments, files);
}

}  // namespace orvane::video
