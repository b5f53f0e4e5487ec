// The media engine's one error kind: eight cases, each with a fixed English display text.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <variant>

#include "platform/text/os_error.h"

namespace orvane::video {

enum class VideoErrorKind {
    FfmpegNotFound,
    InputNotFound,
    NoVideoStream,
    InvalidDuration,  // also the mode, codec and rotation refusals: the page shows their texts behind "Invalid duration: "
    InvalidOutputPath,
    FfmpegFailed,
    Io,
    Json,
};

// Where and why a strict JSON reading stopped.
struct JsonReadError {
    std::string description;
    std::size_t line = 0;
    std::size_t column = 0;
};

struct VideoError {
    VideoErrorKind kind;
    std::variant<std::string, platform::OsError, JsonReadError> payload;

    static VideoError ffmpeg_not_found(std::string text) { return {VideoErrorKind::FfmpegNotFound, std::move(text)}; }
    static VideoError input_not_found(std::string text) { return {VideoErrorKind::InputNotFound, std::move(text)}; }
    static VideoError no_video_stream(std::string text) { return {VideoErrorKind::NoVideoStream, std::move(text)}; }
    static VideoError invalid_duration(std::string text) { return {VideoErrorKind::InvalidDuration, std::move(text)}; }
    static VideoError invalid_output_path(std::string text) { return {VideoErrorKind::InvalidOutputPath, std::move(text)}; }
    static VideoError ffmpeg_failed(std::string text) { return {VideoErrorKind::FfmpegFailed, std::move(text)}; }
    static VideoError io(platform::OsError error) { return {VideoErrorKind::Io, std::move(error)}; }
    static VideoError json(JsonReadError error) { return {VideoErrorKind::Json, std::move(error)}; }
};

// The display text, e.g. "Invalid duration: cover_duration must be greater than 0".
std::string format_video_error(const VideoError& error);

template <class T>
using VideoResult = std::expected<T, VideoError>;

}  // namespace orvane::video
