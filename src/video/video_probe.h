// Probes a video's first video stream (size, frame rate, colour) and the container's duration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/json_text.h"
#include "video/tool_choice.h"
#include "video/video_error.h"

namespace orvane::video {

// The colour description of a picture as ffprobe names it ("tv", "bt709", "smpte170m"); absent
// where the stream does not say (or says "unknown").
struct PictureColour {
    std::optional<std::string> range;
    std::optional<std::string> space;
    std::optional<std::string> primaries;
    std::optional<std::string> transfer;
};

// How the source's pictures are scanned: whole (also where the stream does not tell) or as two
// interlaced fields, the top or the bottom one shown first.
enum class FieldOrder { Progressive, TopFirst, BottomFirst };

struct VideoMetadata {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 0;
    // Seconds from the container's start to the picture's end: the container's duration, or,
    // where that counts a longer sound, where the first video stream says its picture ends.
    double duration = 0;
    PictureColour colour;  // of the first video stream
    FieldOrder fields = FieldOrder::Progressive;
    // Each audio stream's codec as ffprobe names it ("aac", "pcm_s16le"), in the file's order;
    // an unnamed one is "".
    std::vector<std::string> audio_codecs;
    // Degrees of the first video stream's display matrix, when it has one.
    std::optional<double> rotation;
};

// Width and height are the displayed size: a source turned by a quarter (a phone's portrait clip)
// reports them exchanged, as FFmpeg decodes it. Runs `tools.ffprobe`.
VideoResult<VideoMetadata> probe_video(const MediaTools& tools, const std::string& video_path);
// The same with the tools chosen for this probe alone.
VideoResult<VideoMetadata> probe_video(const std::string& video_path);

// The ffprobe arguments of the probe.
std::vector<std::string> video_probe_arguments(const std::string& video_path);

// Steps after the ffprobe run: reads its output into the metadata (errors carry `video_path`).
VideoResult<VideoMetadata> read_video_metadata(std::string_view ffprobe_output, const std::string& video_path);

VideoResult<double> parse_frame_rate(const std::string& text);
VideoResult<std::uint32_t> require_video_width(std::optional<std::uint32_t> width);
VideoResult<std::uint32_t> require_video_height(std::optional<std::uint32_t> height);
VideoResult<std::string> require_format_duration(std::optional<std::string> duration);

// {"width":…,"height":…,"fps":…,"duration":…}; a NaN or infinite number is null.
Json serialize_video_metadata(const VideoMetadata& metadata);

}  // namespace orvane::video
