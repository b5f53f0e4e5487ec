#include "video/video_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace orvane::video {
namespace {

TEST(VideoError, EightDisplayTexts) {
    struct Case {
        VideoError error;
        std::string text;
    };
    const std::string long_text(100000, 'x');
    const Case cases[] = {
        {VideoError::ffmpeg_not_found("ffprobe not found in PATH"), "FFmpeg not found: ffprobe not found in PATH"},
        {VideoError::input_not_found("/a b/c.mp4"), "Input file not found: /a b/c.mp4"},
        {VideoError::no_video_stream("/x/song.m4a"), "Video has no video stream: /x/song.m4a"},
        {VideoError::invalid_duration("cover_duration must be greater than 0"),
         "Invalid duration: cover_duration must be greater than 0"},
        {VideoError::invalid_output_path("  kept as is \n"), "Invalid output path:   kept as is \n"},
        {VideoError::ffmpeg_failed(""), "FFmpeg execution failed: "},
        {VideoError::ffmpeg_failed(long_text), "FFmpeg execution failed: " + long_text},
        {VideoError::io(platform::OsError::from_errno(ENOENT)), "IO error: No such file or directory (os error 2)"},
        {VideoError::io(platform::OsError::without_code("invalid argument")), "IO error: invalid argument"},
        {VideoError::json(JsonReadError{"missing field `format`", 3, 1}),
         "JSON parse error: missing field `format` at line 3 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_video_error(c.error), c.text);
}

}  // namespace
}  // namespace orvane::video
