/*
 * Takes the first video stream from ffprobe's JSON and turns it into encoder arguments that follow
 * the source. codec_info_from_probe_json fills a VideoCodecInfo, and smart_copy_encoder_args reads
 * it, refusing codecs it does not support. Codec names are compared exactly, so they must arrive
 * trimmed and lower-cased, as the first function leaves them. A profile that is not recognised is
 * left out of the arguments, while an unrecognised pixel format falls back to yuv420p.
 */
#include "video/codec_probe.h"

#include <fmt/format.h>

#include "platform/text/text_case.h"
#include "video/ffprobe_records.h"
#include "platform/text/unicode_trim.h"

namespace orvane::video {

using platform::trim_unicode_white_space;

namespace {

// False is taken to mean HEVC by smart_copy_encoder_args, which has refused other codecs by then.
bool is_h264(std::string_view codec) { return codec == "h264"; }

// A missing field stays missing rather than becoming an empty text. Unlike normalised, this does
// not trim.
std::optional<std::string> lowered(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::to_lower_utf8(*text);
}

std::string normalised(std::string_view text) { return platform::to_lower_utf8(trim_unicode_white_space(text)); }

// Matches the profile without regard to case or outer spaces: " High 4:2:2 " is looked up as "high
// 4:2:2" and gives "high422". No match gives nullopt, and the caller then omits "-profile:v". The
// codec picks the table, so "main 10" is known for HEVC but not for H.264.
std::optional<std::string> profile_value(bool h264, const std::string& profile) {
    struct Row {
        const char* text;
        const char* value;
    };
    static constexpr Row h264_rows[] = {
        {"baseline", "baseline"},   {"constrained baseline", "baseline"}, {"main", "main"},
        {"high", "high"},           {"high10", "high10"},                 {"high 10", "high10"},
        {"high422", "high422"},     {"high 4:2:2", "high422"},            {"high444", "high444"},
        {"high 4:4:4", "high444"},  {"high 4:4:4 predictive", "high444"},
    };
    static constexpr Row hevc_rows[] = {
        {"main", "main"},
        {"main10", "main10"},
        {"main 10", "main10"},
        {"mainstillpicture", "mainstillpicture"},
        {"main still picture", "mainstillpicture"},
        // "Rext" (4:2:2, 4:4:4, 12-bit) names no profile that libx265 takes: it refuses "rext" and
        // the opening could never be made. Without "-profile:v" it picks the range-extension
        // profile that the pixel format needs.
    };
    const std::string key = normalised(profile);
    if (h264) {
        for (const Row& row : h264_rows)
            if (key == row.text) return row.value;
    } else {
        for (const Row& row : hevc_rows)
            if (key == row.text) return row.value;
    }
    return std::nullopt;
}

// The opening is encoded in the source's own sampling and bit depth wherever the encoder can
// write it, so that the joined stream keeps one pixel format from start to end.
std::string pix_fmt_value(bool h264, const std::optional<std::string>& pix_fmt) {
    const std::string key = pix_fmt ? normalised(*pix_fmt) : std::string();
    // The yuvj names have the same sampling and depth as their yuv counterparts, so both give the
    // plain name.
    if (key == "yuv420p" || key == "yuvj420p") return "yuv420p";
    if (key == "yuv422p" || key == "yuvj422p") return "yuv422p";
    if (key == "yuv444p" || key == "yuvj444p") return "yuv444p";
    // nv12 is 8-bit 4:2:0 with interleaved chroma; yuv420p keeps that sampling and depth for HEVC.
    if (key == "nv12") return h264 ? "nv12" : "yuv420p";
    if (key == "yuv420p10le" || key == "yuv422p10le" || key == "yuv444p10le") return key;
    // Reached for a missing format as well, since its key is empty and matches nothing above.
    return "yuv420p";
}

}  // namespace

std::string unsupported_codec_text(std::string_view codec_name) {
    return fmt::format("smart_copy 当前仅支持 H.264/HEVC 源视频，检测到: {}", codec_name);
}

bool is_smart_copy_codec_supported(std::string_view codec_name) {
    return codec_name == "h264" || codec_name == "hevc" || codec_name == "h265";
}

VideoResult<VideoCodecInfo> codec_info_from_probe_json(std::string_view json, const std::string& video_path) {
    auto parsed = parse_probe_output(json);
    if (!parsed) return std::unexpected(VideoError::json(std::move(parsed.error())));
    // Points into `parsed`, so it must not outlive it; the fields are copied into `info` below.
    const ProbeStream* video = nullptr;
    for (const ProbeStream& stream : parsed->streams) {
        if (stream.codec_type == "video") {
            video = &stream;
            break;
        }
    }
    if (video == nullptr) return std::unexpected(VideoError::no_video_stream(video_path));
    VideoCodecInfo info;
    info.codec_name = normalised(video->codec_name.value_or(""));
    // A missing or blank codec name is reported like a file with no video stream, which keeps
    // codec_name from ever being empty in a returned value.
    if (info.codec_name.empty()) return std::unexpected(VideoError::no_video_stream(video_path));
    info.profile = video->profile;
    info.level = video->level;
    info.pix_fmt = lowered(video->pix_fmt);
    info.color_space = lowered(video->color_space);
    info.color_transfer = lowered(video->color_transfer);
    info.color_primaries = lowered(video->color_primaries);
    return info;
}

VideoResult<std::vector<std::string>> smart_copy_encoder_args(const VideoCodecInfo& info) {
    // Must come first: everything below treats a name other than "h264" as HEVC.
    if (!is_smart_copy_codec_supported(info.codec_name))
        return std::unexpected(VideoError::invalid_duration(unsupported_codec_text(info.codec_name)));
    const bool h264 = is_h264(info.codec_name);
    std::vector<std::string> args;
    if (h264) {
        // Closed GOPs keep frames from referring across a GOP boundary, scenecut=0 stops extra
        // keyframes at scene changes, and repeat-headers=1 writes the parameter sets again at each
        // keyframe.
        args = {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-x264-params",
                "open-gop=0:scenecut=0:aud=1:repeat-headers=1"};
    } else {
        args = {"-c:v", "libx265", "-preset", "medium", "-crf", "20", "-x265-params",
                "open-gop=0:scenecut=0:repeat-headers=1"};
    }
    if (info.profile) {
        if (auto value = profile_value(h264, *info.profile)) {
            args.push_back("-profile:v");
            args.push_back(*value);
        }
    }
    // The level is passed on for H.264 alone; a missing, zero or negative one adds no option.
    if (h264 && info.level && *info.level > 0) {
        const std::int32_t level = *info.level;
        args.push_back("-level:v");
        // Whole levels lose their decimal: 40 gives "4", while 41 gives "4.1".
        args.push_back(level % 10 == 0 ? fmt::format("{}", level / 10)
                                       : fmt::format("{:.1f}", static_cast<double>(level) / 10.0));
    }
    args.push_back("-pix_fmt");
    args.push_back(pix_fmt_value(h264, info.pix_fmt));
    // Appends an option together with its value, or neither, so the list never holds an option
    // without its argument. Missing, empty and "unknown" values are skipped.
    const auto colour = [&](const std::optional<std::string>& value, const char* option) {
        if (value && !value->empty() && *value != "unknown") {
            args.push_back(option);
            args.push_back(*value);
        }
    };
    colour(info.color_space, "-colorspace");
    colour(info.color_transfer, "-color_trc");
    colour(info.color_primaries, "-color_primaries");
    return args;
}

}  // namespace orvane::video
