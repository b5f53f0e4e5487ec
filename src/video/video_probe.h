// Probes a video's first video stream (size, frame rate) and the container's duration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "video/video_error.h"

namespace orvane::video {

struct VideoMetadata {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 0;
    double duration = 0;
};

VideoResult<VideoMetadata> probe_video(const std::string& video_path);

VideoResult<double> parse_frame_rate(const std::string& text);
VideoResult<std::uint32_t> require_video_width(std::optional<std::uint32_t> width);
VideoResult<std::uint32_t> require_video_height(std::optional<std::uint32_t> height);
VideoResult<std::string> require_format_duration(std::optional<std::string> duration);

// {"width":…,"height":…,"fps":…,"duration":…}; a NaN or infinite number is null.
nlohmann::ordered_json serialize_video_metadata(const VideoMetadata& metadata);

}  // namespace orvane::video
