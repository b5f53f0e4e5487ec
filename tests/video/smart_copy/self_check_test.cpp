// Smart copy's self-check against made-up listings of finished files: what it reads, and what the
// joined video and the output must hold against the plan and the source.
#include "video/smart_copy/self_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orvane::video {
namespace {

using ::testing::HasSubstr;

// A listing of a finished file: video at `fps` from `video_start` for `video_frames`, and audio
// in 1024-sample packets at 48 kHz from `audio_start` to `audio_end`.
PacketListing media(double fps, double video_start, int video_frames, double audio_start, double audio_end,
                    double origin) {
    PacketListing l;
    l.format_start = origin;
    l.streams.push_back(StreamEntry{0, "video", video_start, std::nullopt});
    l.streams.push_back(StreamEntry{1, "audio", audio_start, std::nullopt});
    for (int i = 0; i < video_frames; ++i) {
        const double t = video_start + i / fps;
        l.packets.push_back(PacketEntry{0, t, t, 1 / fps, i % 25 == 0});
    }
    const double step = 1024.0 / 48000.0;
    for (double t = audio_start; t + step <= audio_end + 1e-9; t += step) l.packets.push_back(PacketEntry{1, t, t, step, true});
    return l;
}

TEST(SelfCheck, JoinedVideoMustHoldWhatTheOpeningAndTailPromise) {
    SplitPlan plan{2.0, false, 1.9995, 75, 5.0};
    set_intro_length(plan, 25);
    EXPECT_TRUE(check_joined_video(media(25, 0, 125, 0, 0, 0), plan, 25));
    EXPECT_TRUE(check_joined_video(media(25, 1.4, 124, 0, 0, 0), plan, 25));  // one frame short, shifted
    auto lost = check_joined_video(media(25, 0, 100, 0, 0, 0), plan, 25);     // a second of the tail lost
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind, VideoErrorKind::FfmpegFailed);
    EXPECT_THAT(format_video_error(lost.error()), HasSubstr("smart_copy 输出自检失败"));
    // Restamped into a sliver: right count, wrong duration.
    PacketListing squeezed = media(25, 0, 125, 0, 0, 0);
    for (std::size_t i = 0; i < squeezed.packets.size(); ++i) {
        squeezed.packets[i].pts = squeezed.packets[i].dts = i * 0.0001;
        squeezed.packets[i].duration = 0.0001;
    }
    EXPECT_FALSE(check_joined_video(squeezed, plan, 25));
    // With a bridge the opening runs to the split.
    SplitPlan bridged{3.0, true, 2.9995, 50, 5.0};
    set_intro_length(bridged, 25);
    EXPECT_TRUE(check_joined_video(media(25, 0, 125, 0, 0, 0), bridged, 25));
    EXPECT_FALSE(check_joined_video(media(25, 0, 100, 0, 0, 0), bridged, 25));
}

TEST(SelfCheck, ACountFromTheContainerStandsForTheFramesNotRead) {
    SplitPlan plan{2.0, false, 1.9995, 75, 5.0};
    set_intro_length(plan, 25);
    // The ends alone: the first two and the last second of 125 frames.
    PacketListing ends = media(25, 0, 125, 0, 0, 0);
    ends.packets.erase(ends.packets.begin() + 50, ends.packets.begin() + 100);
    EXPECT_FALSE(check_joined_video(ends, plan, 25));
    ends.streams[0].frame_count = 125;
    EXPECT_TRUE(check_joined_video(ends, plan, 25));
    ends.streams[0].frame_count = 100;  // a second of the tail lost
    auto lost = check_joined_video(ends, plan, 25);
    ASSERT_FALSE(lost);
    EXPECT_THAT(format_video_error(lost.error()), HasSubstr("拼接后的视频有 100 帧"));
}

TEST(SelfCheck, ReadsPastTheJointEachStreamsStartAndTheLongestKeyFrameStretch) {
    PacketListing source = media(25, 1.5, 500, 1.5, 21.5, 1.5);
    const SplitPlan plan{4.0, true, 3.9995, 400, 20.0};
    const std::vector<double> keys = {1.5, 3.5, 5.5, 13.5, 15.5};  // stream times; 8 s the longest
    SelfCheckReading reading = self_check_reading(plan, keys, source);
    EXPECT_DOUBLE_EQ(reading.head_seconds, 7.0);
    EXPECT_DOUBLE_EQ(reading.tail_from, 17.0);
    EXPECT_DOUBLE_EQ(reading.gap, 11.0);
    // A sound that starts after the joint is read from its start; the last key frame's distance
    // to the end counts as a stretch.
    source.streams[1].start_time = 9.5;
    reading = self_check_reading(plan, {1.5, 3.5}, source);
    EXPECT_DOUBLE_EQ(reading.head_seconds, 11.0);
    EXPECT_DOUBLE_EQ(reading.gap, 21.0);
}

TEST(SelfCheck, OutputMustMatchTheSourcesVideoAndAudio) {
    const PacketListing source = media(25, 1.5, 125, 1.5, 6.5, 1.5);
    EXPECT_TRUE(check_output_against_source(media(25, 0, 125, 0, 5.0, 0), source, 25));
    EXPECT_TRUE(check_output_against_source(media(25, 0.02, 125, 0.02, 5.02, 0), source, 25));  // whole file shifted
    EXPECT_FALSE(check_output_against_source(media(25, 0, 150, 0, 5.0, 0), source, 25));        // a second too long
    EXPECT_FALSE(check_output_against_source(media(25, 0, 125, 0.5, 5.0, 0), source, 25));      // audio late
    EXPECT_FALSE(check_output_against_source(media(25, 0, 125, 0, 3.0, 0), source, 25));        // audio cut short
    PacketListing no_audio = media(25, 0, 125, 0, 0, 0);
    no_audio.streams.pop_back();
    EXPECT_FALSE(check_output_against_source(no_audio, source, 25));
    PacketListing silent_source = source;
    silent_source.streams.pop_back();
    EXPECT_TRUE(check_output_against_source(no_audio, silent_source, 25));
    PacketListing backwards = media(25, 0, 125, 0, 5.0, 0);
    std::swap(backwards.packets[10].dts, backwards.packets[11].dts);
    EXPECT_FALSE(check_output_against_source(backwards, source, 25));
}

TEST(SelfCheck, TheOutputMustShowTheSourcesRotation) {
    PacketListing source;
    source.format_start = 0;
    source.streams = {StreamEntry{0, "video", 0.0, std::nullopt}};
    for (int i = 0; i < 50; ++i) source.packets.push_back(PacketEntry{0, i / 25.0, i / 25.0, 0.04, i % 25 == 0});
    source.streams[0].rotation = -90;
    PacketListing output = source;
    output.streams[0].rotation = 270;
    EXPECT_TRUE(check_output_against_source(output, source, 25));
    output.streams[0].rotation = std::nullopt;
    const auto lost = check_output_against_source(output, source, 25);
    ASSERT_FALSE(lost);
    EXPECT_THAT(format_video_error(lost.error()), ::testing::HasSubstr("输出视频旋转 0 度，源视频旋转 270 度"));
}

}  // namespace
}  // namespace orvane::video
