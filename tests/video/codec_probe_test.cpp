// The codec check of smart copy's source: the first video stream of the probe's answer, whether
// smart copy can join its codec, and the encoder arguments that match it.
#include "video/codec_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::video {
namespace {

using ::testing::ElementsAre;

// The second entry is the one read, so the order of the list and the codec type decide, and the
// vp9 picture after it is ignored. The codec name is trimmed and lower-cased, and the pixel format
// and colour space are lower-cased, but the profile keeps its case and blanks.
TEST(CodecInfoFromProbeJson, ReadsTheFirstVideoStreamNormalisedAndKeepsItsFields) {
    // A sound before the picture, a second picture after it, and the packets the reading also holds.
    auto info = codec_info_from_probe_json(
        R"({"packets":[{"stream_index":1,"pts_time":"0.000000","flags":"K_"}],"streams":[)"
        R"({"index":0,"codec_type":"audio","codec_name":"aac","profile":"LC"},)"
        R"({"index":1,"codec_type":"video","codec_name":" H264 ","profile":" High ","level":31,"pix_fmt":"YUVJ420P",)"
        R"("color_space":"BT709","color_transfer":"unknown","width":2,"height":2},)"
        R"({"index":2,"codec_type":"video","codec_name":"vp9"}],"format":{"duration":"1.0"}})",
        "v.mp4");
    // Stops the test on an error, because the lines below dereference `info`.
    ASSERT_TRUE(info) << format_video_error(info.error());
    EXPECT_EQ(info->codec_name, "h264");
    EXPECT_EQ(info->profile, " High ");
    EXPECT_EQ(info->level, 31);
    EXPECT_EQ(info->pix_fmt, "yuvj420p");
    EXPECT_EQ(info->color_space, "bt709");
    // The word "unknown" is kept as text, while a key the answer lacks becomes nullopt.
    EXPECT_EQ(info->color_transfer, "unknown");
    EXPECT_EQ(info->color_primaries, std::nullopt);

    // An empty list, a codec name that is blank once trimmed, a video stream without a codec name
    // and a sound alone all count as having no video stream.
    for (const char* json : {R"({"streams":[]})", R"({"streams":[{"codec_type":"video","codec_name":"  "}]})",
                             R"({"streams":[{"codec_type":"video"}]})", R"({"streams":[{"codec_type":"audio","codec_name":"aac"}]})"}) {
        auto none = codec_info_from_probe_json(json, "v.mp4");
        ASSERT_FALSE(none) << json;
        EXPECT_EQ(format_video_error(none.error()), "Video has no video stream: v.mp4");
    }
    // A missing "streams" key is a malformed answer, unlike the empty list above, and so gets
    // another error kind.
    auto broken = codec_info_from_probe_json("{}", "v.mp4");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, VideoErrorKind::Json);
}

// The check does no trimming or lower-casing of its own, so a name has to be normalised first, as
// codec_info_from_probe_json does.
TEST(IsSmartCopyCodecSupported, ExactNamesOnly) {
    for (const char* yes : {"h264", "hevc", "h265"}) EXPECT_TRUE(is_smart_copy_codec_supported(yes));
    for (const char* no : {"H264", " h264", "vp9", "av1", "mpeg4", ""}) EXPECT_FALSE(is_smart_copy_codec_supported(no));
}

TEST(SmartCopyEncoderArgs, FollowsTheSource) {
    // The level is ten times the one FFmpeg is given, and a whole number loses its decimal: 40
    // becomes "4".
    VideoCodecInfo h264{"h264", "High", 40, "yuv420p", "bt709", "bt709", "bt709"};
    EXPECT_THAT(*smart_copy_encoder_args(h264),
                ElementsAre("-c:v", "libx264", "-preset", "medium", "-crf", "18", "-x264-params",
                            "open-gop=0:scenecut=0:aud=1:repeat-headers=1", "-profile:v", "high", "-level:v", "4",
                            "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_trc", "bt709",
                            "-color_primaries", "bt709"));
    // HEVC gets no level argument even though 120 is set. The three colour fields hold "unknown",
    // nothing and an empty string, and each of them leaves its argument out.
    VideoCodecInfo hevc{"hevc", "Main 10", 120, "yuv420p10le", "unknown", std::nullopt, ""};
    EXPECT_THAT(*smart_copy_encoder_args(hevc),
                ElementsAre("-c:v", "libx265", "-preset", "medium", "-crf", "20", "-x265-params",
                            "open-gop=0:scenecut=0:repeat-headers=1", "-profile:v", "main10", "-pix_fmt",
                            "yuv420p10le"));

    struct Case {
        const char* codec;
        std::optional<std::string> profile;
        std::optional<int> level;
        std::optional<std::string> pix_fmt;
        std::vector<std::string> tail;  // what follows the eight base arguments
    };
    // Levels 31 and 9 become "3.1" and "0.9", while 0 and -99 add no level. A profile without a
    // match, such as "Extended" or "Rext", adds no profile argument. A missing pixel format and
    // rgb24 both fall back to yuv420p, yuvj422p loses its "j", and nv12 is kept for H.264 but
    // becomes yuv420p for HEVC.
    const Case cases[] = {
        {"h264", "Constrained Baseline", 31, std::nullopt, {"-profile:v", "baseline", "-level:v", "3.1", "-pix_fmt", "yuv420p"}},
        {"h264", "High 4:4:4 Predictive", 9, "yuv444p10le", {"-profile:v", "high444", "-level:v", "0.9", "-pix_fmt", "yuv444p10le"}},
        {"h264", "High 10", 0, "yuv420p10le", {"-profile:v", "high10", "-pix_fmt", "yuv420p10le"}},
        {"h264", "High 4:2:2", -99, "yuv422p10le", {"-profile:v", "high422", "-pix_fmt", "yuv422p10le"}},
        {"h264", "Extended", 30, "nv12", {"-level:v", "3", "-pix_fmt", "nv12"}},
        {"h264", std::nullopt, std::nullopt, "yuvj422p", {"-pix_fmt", "yuv422p"}},
        {"h264", "", std::nullopt, "rgb24", {"-pix_fmt", "yuv420p"}},
        {"h265", "Main Still Picture", 93, "nv12", {"-profile:v", "mainstillpicture", "-pix_fmt", "yuv420p"}},
        {"hevc", "Main 4:4:4", 93, "yuv444p", {"-pix_fmt", "yuv444p"}},
        {"hevc", "Rext", std::nullopt, "yuv422p10le", {"-pix_fmt", "yuv422p10le"}},
        {"hevc", " rext ", std::nullopt, "yuv444p", {"-pix_fmt", "yuv444p"}},
    };
    for (const Case& c : cases) {
        // The colour fields stay unset, so each tail ends with the pixel format.
        VideoCodecInfo info{c.codec, c.profile, c.level, c.pix_fmt};
        auto args = smart_copy_encoder_args(info);
        ASSERT_TRUE(args);
        // Without this check, a shorter list would put `begin() + 8` past its end.
        ASSERT_GE(args->size(), 8u);
        EXPECT_EQ(std::vector<std::string>(args->begin() + 8, args->end()), c.tail) << c.codec << " " << c.profile.value_or("-");
    }

    // A codec smart copy cannot join yields an error instead of arguments. The whole text is
    // compared, prefix included, so a change of error kind or wording shows here.
    VideoCodecInfo vp9{"vp9"};
    auto refused = smart_copy_encoder_args(vp9);
    ASSERT_FALSE(refused);
    EXPECT_EQ(format_video_error(refused.error()), "Invalid duration: smart_copy 当前仅支持 H.264/HEVC 源视频，检测到: vp9");
}

}  // namespace
}  // namespace orvane::video
