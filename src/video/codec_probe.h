// The smart copy's view of the source's video codec: what ffprobe says of the first video stream,
// whether the opening can be encoded to join it, and the encoder arguments that match it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "video/video_error.h"

namespace orvane::video {

struct VideoCodecInfo {
    std::string codec_name;  // trimmed, lower-cased, never empty
    std::optional<std::string> profile;  // as ffprobe wrote it
    std::optional<std::int32_t> level;   // H.264: ten times the level (31 is 3.1)
    std::optional<std::string> pix_fmt;  // lower-cased
    std::optional<std::string> color_space;
    std::optional<std::string> color_transfer;
    std::optional<std::string> color_primaries;
};

// "smart_copy 当前仅支持 H.264/HEVC 源视频，检测到: {codec}"
std::string unsupported_codec_text(std::string_view codec_name);

// Reads the first video stream of ffprobe's answer (JSON with "streams" entries that name their
// codec_type and codec fields: the smart copy's reading of its source) into a VideoCodecInfo.
VideoResult<VideoCodecInfo> codec_info_from_probe_json(std::string_view json, const std::string& video_path);

// Exactly "h264", "hevc" or "h265".
bool is_smart_copy_codec_supported(std::string_view codec_name);

// The encoder part of the opening's command line: codec, preset, quality, profile, level, pixel
// format and colour description matching the source; refuses an unsupported codec.
VideoResult<std::vector<std::string>> smart_copy_encoder_args(const VideoCodecInfo& info);

}  // namespace orvane::video
