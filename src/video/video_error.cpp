#include "video/video_error.h"

#include <fmt/format.h>

namespace orvane::video {

namespace {

std::string payload_text(const VideoError& error) {
    struct Visitor {
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(const platform::OsError& os) const { return os.text(); }
        std::string operator()(const JsonReadError& json) const {
            return fmt::format("{} at line {} column {}", json.description, json.line, json.column);
        }
    };
    return std::visit(Visitor{}, error.payload);
}

const char* template_prefix(VideoErrorKind kind) {
    switch (kind) {
        case VideoErrorKind::FfmpegNotFound: return "FFmpeg not found: ";
        case VideoErrorKind::InputNotFound: return "Input file not found: ";
        case VideoErrorKind::NoVideoStream: return "Video has no video stream: ";
        case VideoErrorKind::InvalidDuration: return "Invalid duration: ";
        case VideoErrorKind::InvalidOutputPath: return "Invalid output path: ";
        case VideoErrorKind::FfmpegFailed: return "FFmpeg execution failed: ";
        case VideoErrorKind::Io: return "IO error: ";
        case VideoErrorKind::Json: return "JSON parse error: ";
    }
    return "";
}

}  // namespace

std::string format_video_error(const VideoError& error) {
    return template_prefix(error.kind) + payload_text(error);
}

}  // namespace orvane::video
