// Chooses which ffmpeg or ffprobe to run: the tools folder's copy or the first one on PATH,
// whichever reports the higher version ("-version"), PATH winning a tie.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "video/video_error.h"

namespace orvane::video {

struct ToolVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    auto operator<=>(const ToolVersion&) const = default;
};

// The tools folder, set once per process by the first provisioning; empty until then.
class ToolsFolderCell {
public:
    // Sets the folder when it is still empty; a later call changes nothing.
    void set(std::filesystem::path folder);
    std::optional<std::filesystem::path> get() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> folder_;
};

extern ToolsFolderCell FFMPEG_DEPS_DIR;

// Asks "{path} -version" (an unchanged file's answer is reused, see version_answer.h) and reads
// the version from its first line; every failure is 0.0.0.
ToolVersion probe_tool_version(const std::string& path);

// The version in the first line of "-version" output: its third word, "6.1.1-static" giving 6.1.1.
ToolVersion version_from_first_line(std::string_view output);

// The first executable regular file called `name` in the absolute folders of a PATH value.
std::optional<std::string> search_path_for(std::string_view name, std::string_view path_variable);

// Chooses `name` from FFMPEG_DEPS_DIR and the process's PATH.
VideoResult<std::string> find_tool(std::string_view name);

// The ffmpeg and ffprobe of one command, each as its choice came out. Chosen once and handed down
// to every stage, so that one render runs one pair of copies and pays for their "-version" runs
// once. A stage that needs a tool reports its missing copy where it needs it, after every refusal
// before that point, as a lookup of its own there would.
struct MediaTools {
    VideoResult<std::string> ffmpeg;
    VideoResult<std::string> ffprobe;
};

// find_tool for "ffmpeg", then for "ffprobe".
MediaTools choose_media_tools();

// The same choice over explicit inputs, so tests need not touch the process-wide cell or PATH.
VideoResult<std::string> find_tool_in(std::string_view name,
                                      const std::optional<std::filesystem::path>& tools_folder,
                                      std::string_view path_variable);

}  // namespace orvane::video
