// Display rotation in smart copy: quarter turns as ffprobe writes them, the opening turned back into
// the stored orientation, and the rotation written as each FFmpeg keeps it.
#include "video/smart_copy/rotation.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "video/smart_copy/arguments.h"

namespace orvane::video {
namespace {

// The result carries two different kinds of nothing: a missing angle means no rotation and gives
// 0, while an angle that is no quarter turn gives nullopt.
TEST(DisplayRotation, QuarterTurnsAsFfprobeWritesThem) {
    struct Case {
        std::optional<double> degrees;
        std::optional<int> turn;
    };
    // Angles are brought into 0 to 270, so -90 becomes 270 and 450 becomes 90. A value a hair off,
    // such as 89.9999, still counts as 90, but 45, -30 and NaN have no quarter turn to go to.
    const Case cases[] = {{std::nullopt, 0}, {0.0, 0},     {90.0, 90},   {-90.0, 270},          {270.0, 270},
                          {180.0, 180},      {-180.0, 180}, {450.0, 90},  {89.9999, 90},        {45.0, std::nullopt},
                          {-30.0, std::nullopt}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(quarter_turn(c.degrees), c.turn) << c.degrees.value_or(-1);
}

// The graph's closing [vout] is renamed [vupright], and a turning filter is added that writes
// [vout] again, so whatever maps that label still finds it.
TEST(DisplayRotation, TheOpeningIsTurnedBackIntoTheStoredOrientation) {
    const std::string graph = "[0:v]scale=180:320[vimgraw];[vimgraw]trim=duration=2.000000[vout]";
    EXPECT_EQ(opening_in_stored_orientation(graph, 0), graph);
    // ffprobe counts degrees counterclockwise, so a display turn of 90 is undone by a clockwise
    // one: the 180x320 upright picture becomes 320x180 as stored.
    EXPECT_EQ(opening_in_stored_orientation(graph, 90),
              "[0:v]scale=180:320[vimgraw];[vimgraw]trim=duration=2.000000[vupright];[vupright]transpose=clock[vout]");
    EXPECT_EQ(opening_in_stored_orientation(graph, 270),
              "[0:v]scale=180:320[vimgraw];[vimgraw]trim=duration=2.000000[vupright];[vupright]transpose=cclock[vout]");
    EXPECT_EQ(opening_in_stored_orientation(graph, 180),
              "[0:v]scale=180:320[vimgraw];[vimgraw]trim=duration=2.000000[vupright];[vupright]hflip,vflip[vout]");
}

// A graph whose result is not "[vout]" cannot be turned: the program stops rather than join an
// upright opening to a rest stored turned. Upright sources pass any graph through untouched.
TEST(DisplayRotationDeathTest, AGraphThatDoesNotEndInTheOutputLabelStopsTheProgram) {
    // The threadsafe style runs the test binary afresh for the dying statement instead of relying
    // on a bare fork, which is risky once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The label must be the very last text: a graph that uses [vout] midway or has one space after
    // it is refused as well.
    for (const char* graph : {"[0:v]null[vx]", "[0:v]null[vout];[vout]null", "", "[vout] "}) {
        EXPECT_EQ(opening_in_stored_orientation(graph, 0), graph);
        EXPECT_DEATH(opening_in_stored_orientation(graph, 90), "does not end in \\[vout\\]") << graph;
    }
}

// Three outcomes are told apart: an empty set of arguments (nothing to write), arguments for the
// input or the output, and nullopt when the rotation cannot be kept.
TEST(DisplayRotation, TheFinalRunWritesTheRotationAsEachFfmpegKeepsIt) {
    using Rotation = std::optional<RotationArguments>;
    const auto same = [](const Rotation& got, const Rotation& want) {
        if (!got || !want) return got.has_value() == want.has_value();
        return got->input == want->input && got->output == want->output;
    };
    // -display_rotation is an input option and must stand before the -i it acts on; the rotate tag
    // is an output option, hence the two separate lists.
    const RotationArguments option{{"-display_rotation:v:0", "90"}, {}};
    const RotationArguments tag{{}, {"-metadata:s:v:0", "rotate=90"}};
    // No turn needs no arguments, so even a .ts with version 5 succeeds here, while line for line
    // the same container with a turn of 90 gives nullopt below.
    EXPECT_TRUE(same(rotation_arguments(0, 5, "/o/a.ts"), RotationArguments{}));
    EXPECT_TRUE(same(rotation_arguments(90, 7, "/o/a.mp4"), option));
    // The extension is matched without regard to case, as with a.M4V below.
    EXPECT_TRUE(same(rotation_arguments(90, 7, "/o/a.MKV"), option));
    EXPECT_TRUE(same(rotation_arguments(90, 8, "/o/a.mov"), option));
    // Below major version 7 the MP4 family falls back to the rotate tag; from 7 on the option
    // serves.
    EXPECT_TRUE(same(rotation_arguments(90, 5, "/o/a.mp4"), tag));
    EXPECT_TRUE(same(rotation_arguments(90, 6, "/o/a.M4V"), tag));
    EXPECT_TRUE(same(rotation_arguments(270, 5, "/o/a.mov"), RotationArguments{{}, {"-metadata:s:v:0", "rotate=270"}}));
    // MKV has no such fallback before 7, and .ts or a path without an extension is refused even at
    // 7.
    EXPECT_TRUE(same(rotation_arguments(90, 5, "/o/a.mkv"), std::nullopt));
    EXPECT_TRUE(same(rotation_arguments(90, 7, "/o/a.ts"), std::nullopt));
    EXPECT_TRUE(same(rotation_arguments(180, 7, "/o/a"), std::nullopt));

    PacketListing mp4_source;
    mp4_source.format_name = "mov,mp4,m4a,3gp,3g2,mj2";
    mp4_source.format_start = 0;
    using Arguments = std::vector<std::string>;
    // The option must land before pipe:0, the joined video, and not before the clip, which is the
    // second input and gives only its sound.
    EXPECT_EQ(smart_copy_mux_arguments("/m/clip.mp4", AudioStrategy::Copy, VideoCodecInfo{"h264"}, "/m/out.mkv",
                                       "/m/.o.mkv", mp4_source, option),
              (Arguments{"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-protocol_whitelist", "file,pipe",
                         "-thread_queue_size", "0", "-display_rotation:v:0", "90", "-i", "pipe:0", "-i", "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-c:a",
                         "copy", "/m/.o.mkv"}));
    EXPECT_EQ(smart_copy_mux_arguments("/m/clip.mp4", AudioStrategy::Copy, VideoCodecInfo{"h264"}, "/m/out.mp4",
                                       "/m/.o.mp4", mp4_source, tag),
              (Arguments{"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-protocol_whitelist", "file,pipe", "-thread_queue_size", "0", "-i", "pipe:0", "-i",
                         "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-metadata:s:v:0", "rotate=90",
                         "-c:a", "copy", "/m/.o.mp4"}));
    EXPECT_EQ(rotation_not_kept_text(90, "/o/a.mkv"),
              "smart_copy 需要 FFmpeg 7 或更新版本才能在 MKV 文件中保留视频的旋转信息（旋转 90 度）；请改用完整重编码或输出 MP4");
}

}  // namespace
}  // namespace orvane::video
