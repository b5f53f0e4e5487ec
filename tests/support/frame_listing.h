// The tests' yardstick for key frames: the frame listing of a decoding ffprobe that decodes only
// the key frames of the first video stream, which the engine's packet listing (its key flags) is
// held to. Read with the engine's strict record reader, so a malformed listing fails as an answer
// of the engine's own probes would.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "video/video_error.h"

namespace orvane::test {

struct FrameItem {
    std::optional<std::string> best_effort_timestamp_time;
};

// An answer of "-show_frames -show_entries frame=best_effort_timestamp_time -of json".
struct FramesOutput {
    std::optional<std::vector<FrameItem>> frames;
};

std::expected<FramesOutput, video::JsonReadError> parse_frames_output(std::string_view text);

// The key frames of `video` as the ffprobe on PATH lists them (only key frames decoded); the
// error says what failed.
std::expected<FramesOutput, std::string> probe_keyframes(const std::string& video);

// The usable times of a frame listing: parsed, finite, not negative, sorted, near-duplicates dropped.
std::vector<double> decoded_keyframe_times(const FramesOutput& frames);

}  // namespace orvane::test
