/*
 * Pins the exact text of the FFmpeg filter graphs and argument lists that the builders return; no
 * FFmpeg runs here. build_cover_filter turns the still image into a chain with the output's size,
 * rate and colour, build_filter_complex joins that chain to the source for a full re-encode, and
 * build_smart_copy_intro_filter takes it as ready text for the opening alone. full_reencode_args
 * then puts the full graph into a command line. Input 0 is the image and input 1 the source. Where
 * whole strings are compared, a changed label, decimal or filter order fails even if FFmpeg would
 * draw the same picture.
 */
#include "video/filter_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "video/full_reencode.h"

namespace orvane::video {
namespace {

using Args = std::vector<std::string>;
using ::testing::HasSubstr;
using ::testing::Not;

// A limited-range BT.709 source, as cameras and phones write it.
const PictureColour kBt709{"tv", "bt709", "bt709", "bt709"};
// Flattens transparency onto black before scaling: gbrap gives the picture an alpha plane,
// premultiply multiplies the colours by it, and gbrp then drops it. A fully transparent white
// pixel comes out at 0. With the alpha dropped first, there would be nothing left to multiply by.
const std::string kOverBlack = "format=gbrap,premultiply=inplace=1,format=gbrp,";
// The scale step converts the pixels to this matrix and range, while setparams only writes the
// tags on the frames. Both are needed, or tags and pixels could disagree.
const std::string kToBt709 =
    "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p,"
    "setparams=range=tv:colorspace=bt709:color_primaries=bt709:color_trc=bt709";
// For a source that names no colour: no matrix is asked for and no colour tag is written, but the
// range still falls back to tv.
const std::string kToUntold = "scale=out_range=tv,format=yuv420p,setparams=range=tv";

// Cover fit enlarges until both sides reach the frame, then crops the excess: a 1000x1000 image
// becomes 1920x1920 and loses 420 rows at top and bottom. The rate 30000/1001 = 29.97002997 is
// written as 29.970030.
const std::string kCoverTemplate1080 =
    "[0:v]" + kOverBlack + "scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080,setsar=1,fps=29.970030," +
    kToBt709 + "[vimgraw]";

// A 3 s cover with a 0.6 s fade gives a head up to 3 - 0.6 = 2.4 s, a blend from 2.4 to 3 s, and a
// tail of source from 3 s. The blend's two inputs keep their times, so the trim after xfade still
// cuts at 3 s, and only then does setpts bring the piece to zero for concat. The picture ends at
// 10 s, and 10 x 29.97 = 299.7 rounds to the 300 frames of the last trim.
TEST(BuildFilterComplex, WorkedCrossfadeGraph) {
    EXPECT_EQ(build_filter_complex(1920, 1080, 30000.0 / 1001.0, 3, TransitionMode::Crossfade, ImageFit::Cover, 0.6, 10, kBt709),
              kCoverTemplate1080 + ";"
              "[vimgraw]split[vimga][vimgb];"
              "[vimga]trim=end=2.400000[vhead];"
              "[vimgb]trim=start=2.400000[vimgfade];"
              "[1:v]fps=29.970030:start_time=0,tpad=stop_mode=clone:stop_duration=3.000000,split[vsrca][vsrcb];"
              "[vsrca]trim=start=2.400000[vsrcfade];"
              "[vsrcb]trim=start=3.000000,setpts=PTS-STARTPTS,fps=29.970030[vtail];"
              "[vimgfade][vsrcfade]xfade=transition=fade:duration=0.600000:offset=0.000000,trim=end=3.000000,setpts=PTS-STARTPTS,fps=29.970030[vfaded];"
              "[vhead][vfaded][vtail]concat=n=3:v=1:a=0[vtmp];"
              "[vtmp]trim=end_frame=300,format=yuv420p[vout]");
}

// Joins 2.5 s of image to the source from 2.5 s on. The picture end of 10 leaves no mark, since
// this graph has no end_frame trim. Contain shrinks the image to fit, and the pad offsets centre
// it between black bars.
TEST(BuildFilterComplex, HardCutGraph) {
    EXPECT_EQ(build_filter_complex(320, 240, 25, 2.5, TransitionMode::HardCut, ImageFit::Contain, 0, 10, {}),
              "[0:v]" + kOverBlack +
                  "scale=320:240:force_original_aspect_ratio=decrease,pad=320:240:(ow-iw)/2:(oh-ih)/2:color=black,"
                  "setsar=1,fps=25.000000," + kToUntold + "[vimgraw];[vimgraw]trim=duration=2.500000[vimg];"
              "[1:v]fps=25.000000:start_time=0,trim=start=2.500000,setpts=PTS-STARTPTS,fps=25.000000[vtail];"
              "[vimg][vtail]concat=n=2:v=1:a=0[vtmp];[vtmp]format=yuv420p[vout]");
}

// One cover, size and rate under different mode texts and fade lengths, so the graphs differ only
// after the cover's chain. At 30 fps a frame lasts 0.033333 s, which puts the start of a one-frame
// fade at 3 - 0.033333 = 2.966667 s.
TEST(BuildFilterComplex, ModeTable) {
    const std::string hard_tail =
        "[vimgraw]trim=duration=3.000000[vimg];"
        "[1:v]fps=30.000000:start_time=0,trim=start=3.000000,setpts=PTS-STARTPTS,fps=30.000000[vtail];"
        "[vimg][vtail]concat=n=2:v=1:a=0[vtmp];[vtmp]format=yuv420p[vout]";
    // A zero fade (every mode but the two known ones) runs one frame, which shows as a cut.
    const std::string one_frame_fade =
        "[vimgraw]split[vimga][vimgb];"
        "[vimga]trim=end=2.966667[vhead];"
        "[vimgb]trim=start=2.966667[vimgfade];"
        "[1:v]fps=30.000000:start_time=0,tpad=stop_mode=clone:stop_duration=3.000000,split[vsrca][vsrcb];"
        "[vsrca]trim=start=2.966667[vsrcfade];"
        "[vsrcb]trim=start=3.000000,setpts=PTS-STARTPTS,fps=30.000000[vtail];"
        "[vimgfade][vsrcfade]xfade=transition=fade:duration=0.033333:offset=0.000000,trim=end=3.000000,setpts=PTS-STARTPTS,fps=30.000000[vfaded];"
        "[vhead][vfaded][vtail]concat=n=3:v=1:a=0[vtmp];"
        "[vtmp]trim=end_frame=300,format=yuv420p[vout]";
    // The mode is given as text and goes through read_transition_mode, so the reading is tested
    // along with the graph. The 2.999 row leaves a head of 3 - 2.999 = 0.001 s, less than a frame,
    // yet the graph keeps its three pieces.
    const struct {
        std::string mode;
        double transition;
        std::string tail;  // everything after the cover's chain
    } cases[] = {
        {"hardcut", 0, hard_tail},
        {"crossfade", 0.6,
         "[vimgraw]split[vimga][vimgb];"
         "[vimga]trim=end=2.400000[vhead];"
         "[vimgb]trim=start=2.400000[vimgfade];"
         "[1:v]fps=30.000000:start_time=0,tpad=stop_mode=clone:stop_duration=3.000000,split[vsrca][vsrcb];"
         "[vsrca]trim=start=2.400000[vsrcfade];"
         "[vsrcb]trim=start=3.000000,setpts=PTS-STARTPTS,fps=30.000000[vtail];"
         "[vimgfade][vsrcfade]xfade=transition=fade:duration=0.600000:offset=0.000000,trim=end=3.000000,setpts=PTS-STARTPTS,fps=30.000000[vfaded];"
         "[vhead][vfaded][vtail]concat=n=3:v=1:a=0[vtmp];"
         "[vtmp]trim=end_frame=300,format=yuv420p[vout]"},
        {"crossfade", 2.999,
         "[vimgraw]split[vimga][vimgb];"
         "[vimga]trim=end=0.001000[vhead];"
         "[vimgb]trim=start=0.001000[vimgfade];"
         "[1:v]fps=30.000000:start_time=0,tpad=stop_mode=clone:stop_duration=3.000000,split[vsrca][vsrcb];"
         "[vsrca]trim=start=0.001000[vsrcfade];"
         "[vsrcb]trim=start=3.000000,setpts=PTS-STARTPTS,fps=30.000000[vtail];"
         "[vimgfade][vsrcfade]xfade=transition=fade:duration=2.999000:offset=0.000000,trim=end=3.000000,setpts=PTS-STARTPTS,fps=30.000000[vfaded];"
         "[vhead][vfaded][vtail]concat=n=3:v=1:a=0[vtmp];"
         "[vtmp]trim=end_frame=300,format=yuv420p[vout]"},
        // A fade shorter than a frame runs one frame too.
        {"crossfade", 0.01, one_frame_fade},
        // Only the exact "hardcut" cuts hard; every other mode takes the crossfade graph.
        {"fade", 0, one_frame_fade},
        {"Crossfade", 0, one_frame_fade},
        {"HARDCUT", 0, one_frame_fade},
        {"", 0, one_frame_fade},
        {"hardcut ", 0, one_frame_fade},
    };
    const std::string head = "[0:v]" + kOverBlack +
                             "scale=640:360:force_original_aspect_ratio=increase,crop=640:360,setsar=1,fps=30.000000," +
                             kToUntold + "[vimgraw];";
    for (const auto& c : cases) {
        SCOPED_TRACE("mode \"" + c.mode + "\"");
        EXPECT_EQ(build_filter_complex(640, 360, 30, 3, read_transition_mode(c.mode), ImageFit::Cover, c.transition, 10, {}), head + c.tail);
    }
}

// The crossfade's output ends where FFmpeg's frame-rate filter ends the source's picture (its end
// rounded to the nearest frame), never at the container's length, and at least one frame past the
// cover; the source is padded, before its trim, for the cover and whatever the output runs past
// the picture. The output is cut by its count of pictures, so no rounding of a time drops one.
TEST(BuildFilterComplex, CrossfadeEndsWithThePicture) {
    // Rounding to frames: 7.541016 x 25 = 188.5 gives 189, and 6.013 x 30 = 180.39 gives 180. With
    // a 2 s cover at 25 fps the numbers fit an end of at least 2.02 s, half a frame past the
    // cover, and 2.02 x 25 = 50.5 rounds to 51. Padding is the cover plus the overrun: an end of
    // 1.7 gives 2 + (2.02 - 1.7) = 2.32, and one of 1.0 gives 3.02.
    const struct {
        std::string name;
        double fps, cover, transition, picture_end;
        std::string padding, frames;
    } cases[] = {
        {"ends on a frame", 25, 3, 0.6, 10, "3.000000", "250"},
        {"sound starts first", 25, 1, 0.5, 7.541016, "1.000000", "189"},
        {"end rounds down", 30, 1.98, 0.5, 6.013, "1.980000", "180"},
        {"end rounds up", 30, 1.98, 0.5, 6.023, "1.980000", "181"},
        {"ends inside the fade", 25, 2, 0.5, 1.7, "2.320000", "51"},
        {"ends before the fade", 25, 2, 0.5, 1.0, "3.020000", "51"},
        {"ends at the cover", 25, 2, 0.5, 2.0, "2.020000", "51"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string graph =
            build_filter_complex(64, 48, c.fps, c.cover, TransitionMode::Crossfade, ImageFit::Cover, c.transition, c.picture_end, {});
        // The search text takes in start_time=0 and split[, so the padding has to stand before the
        // split and thus reach both source branches.
        EXPECT_NE(graph.find(":start_time=0,tpad=stop_mode=clone:stop_duration=" + c.padding + ",split["),
                  std::string::npos)
            << graph;
        EXPECT_NE(graph.find("[vtmp]trim=end_frame=" + c.frames + ",format=yuv420p[vout]"), std::string::npos)
            << graph;
    }
}

// A fade as long as a cover shorter than one frame starts with the source: nothing of the cover
// comes before it.
TEST(BuildFilterComplex, AFadeFromTheFirstFrameHasNoCoverBeforeIt) {
    // At 25 fps a frame lasts 0.04 s, twice the 0.02 s cover. The 0.01 s fade is raised to that
    // one frame, so it would have to start at 0.02 - 0.04 = -0.02 s: xfade gets the negative
    // offset while the trims start at 0.
    const std::string graph =
        build_filter_complex(64, 48, 25, 0.02, TransitionMode::Crossfade, ImageFit::Cover, 0.01, 3, {});
    EXPECT_THAT(graph, HasSubstr("[vimgraw]null[vimgfade];"));
    EXPECT_THAT(graph, HasSubstr("[vsrca]trim=start=0.000000[vsrcfade];"));
    EXPECT_THAT(graph, HasSubstr("xfade=transition=fade:duration=0.040000:offset=-0.020000,trim=end=0.020000,"));
    EXPECT_THAT(graph, HasSubstr("[vfaded][vtail]concat=n=2:v=1:a=0[vtmp]"));
    EXPECT_THAT(graph, Not(HasSubstr("[vhead]")));
}

TEST(BuildCoverFilter, FitTable) {
    // Blur splits the image in two: one copy fills the frame, is cropped and blurred, and the
    // other is shrunk to fit and laid over its centre. Flattening comes before the split, so both
    // copies are black where the image was transparent.
    const std::string blur =
        "[in]" + kOverBlack + "split[coverbg][coverfg];"
        "[coverbg]scale=1280:720:force_original_aspect_ratio=increase,crop=1280:720,boxblur=20:2[bg];"
        "[coverfg]scale=1280:720:force_original_aspect_ratio=decrease[fg];"
        "[bg][fg]overlay=(W-w)/2:(H-h)/2,setsar=1,fps=23.976024," + kToBt709 + "[out]";
    const std::string contain =
        "[in]" + kOverBlack +
        "scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2:color=black,"
        "setsar=1,fps=23.976024," + kToBt709 + "[out]";
    const std::string cover =
        "[in]" + kOverBlack + "scale=1280:720:force_original_aspect_ratio=increase,crop=1280:720,setsar=1,fps=23.976024," +
        kToBt709 + "[out]";
    const struct {
        std::string fit;
        const std::string& expected;
    } cases[] = {
        {"blur", blur}, {"contain", contain}, {"cover", cover}, {"Blur", cover},
        {"CONTAIN", cover}, {"", cover}, {"fill", cover}, {"blur ", cover},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("fit \"" + c.fit + "\"");
        EXPECT_EQ(build_cover_filter("[in]", "[out]", 1280, 720, 24000.0 / 1001.0, read_image_fit(c.fit), kBt709), c.expected);
    }
}

// The cover ends in the source's range and matrix and carries its tags; ffprobe's names are
// turned into the filters' own ("gamma28" is "bt470bg" to "setparams"), and a name the filters do
// not know is left out rather than written into the graph.
TEST(BuildCoverFilter, ColourTable) {
    // The fields are range, matrix, primaries and transfer. One matrix can need two spellings:
    // bt470bg is bt470 to scale but stays bt470bg in setparams, and bt2020nc is bt2020 to scale. A
    // missing range becomes tv. In the last row no name is known, so the result equals that of an
    // empty colour; a ; or [ written into the graph would be read as its syntax.
    const struct {
        PictureColour colour;
        std::string conversion;
    } cases[] = {
        {{"tv", "bt709", "bt709", "bt709"}, kToBt709},
        {{"pc", "bt470bg", "bt470bg", "gamma28"},
         "scale=out_color_matrix=bt470:out_range=pc,format=yuv420p,"
         "setparams=range=pc:colorspace=bt470bg:color_primaries=bt470bg:color_trc=bt470bg"},
        {{"tv", "smpte170m", "smpte170m", "smpte170m"},
         "scale=out_color_matrix=smpte170m:out_range=tv,format=yuv420p,"
         "setparams=range=tv:colorspace=smpte170m:color_primaries=smpte170m:color_trc=smpte170m"},
        {{"tv", "bt2020nc", "bt2020", "smpte2084"},
         "scale=out_color_matrix=bt2020:out_range=tv,format=yuv420p,"
         "setparams=range=tv:colorspace=bt2020nc:color_primaries=bt2020:color_trc=smpte2084"},
        {{std::nullopt, "bt709", std::nullopt, std::nullopt},
         "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p,setparams=range=tv:colorspace=bt709"},
        {{}, kToUntold},
        {{"tv:x", "bt709;[a]", "reserved", "Bt709"}, kToUntold},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conversion);
        EXPECT_EQ(build_cover_filter("[a]", "[b]", 2, 2, 25, ImageFit::Cover, c.colour),
                  "[a]" + kOverBlack + "scale=2:2:force_original_aspect_ratio=increase,crop=2:2,setsar=1,fps=25.000000," +
                      c.conversion + "[b]");
    }
}

// The looped cover is read by one chain of the graph: FFmpeg 7.1 now and then waits for ever when
// one looped input feeds two (the blur fit's two copies did, in about one render in three).
TEST(BuildCoverFilter, EveryGraphReadsTheCoverOnce) {
    const auto reads_of_the_cover = [](const std::string& graph) {
        std::size_t reads = 0;
        for (std::size_t at = graph.find("[0:v]"); at != std::string::npos; at = graph.find("[0:v]", at + 1)) ++reads;
        return reads;
    };
    // Three fits and two modes give six full graphs, and twelve openings with and without a
    // bridge. Blur is the demanding fit, because its two copies must come from a split after the
    // single read.
    for (const ImageFit fit : {ImageFit::Cover, ImageFit::Contain, ImageFit::Blur}) {
        const std::string cover = build_cover_filter("[0:v]", "[vimgraw]", 160, 120, 25, fit, {});
        for (const TransitionMode mode : {TransitionMode::HardCut, TransitionMode::Crossfade}) {
            const std::string full = build_filter_complex(160, 120, 25, 1, mode, fit, 0.5, 6, {});
            EXPECT_EQ(reads_of_the_cover(full), 1u) << full;
            for (const bool bridge : {false, true}) {
                const std::string opening =
                    build_smart_copy_intro_filter(mode, cover, "25.000000", 1, 0.5, 2, bridge);
                EXPECT_EQ(reads_of_the_cover(opening), 1u) << opening;
            }
        }
    }
}

// Rates are rounded to six decimals, so 24000/1001 = 23.976023976 becomes 23.976024. The last two
// rows fix the text for values that are no rate; the builder itself does not refuse them.
TEST(BuildCoverFilter, FrameRatesInSixDecimals) {
    const struct {
        double fps;
        std::string text;
    } cases[] = {
        {25, "25.000000"},
        {24000.0 / 1001.0, "23.976024"},
        {30, "30.000000"},
        {30000.0 / 1001.0, "29.970030"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_cover_filter("[a]", "[b]", 2, 2, c.fps, ImageFit::Cover, {}),
                  "[a]" + kOverBlack + "scale=2:2:force_original_aspect_ratio=increase,crop=2:2,setsar=1,fps=" + c.text +
                      "," + kToUntold + "[b]");
    }
}

// The options stand before -i because FFmpeg applies them to the input that follows. With
// pattern_type none the name is taken literally, so the %d in the second path is not read as a
// numbered sequence. A decoder is named only when one is passed.
TEST(ImageInputArgs, StillPictureRepeatedFromFileProtocol) {
    EXPECT_EQ(image_input_args("/covers/c.png", std::string("gif")),
              (Args{"-f", "image2", "-c:v", "gif", "-loop", "1", "-pattern_type", "none", "-i", "/covers/c.png"}));
    EXPECT_EQ(image_input_args("/covers/c%d 封面.png"),
              (Args{"-f", "image2", "-loop", "1", "-pattern_type", "none", "-i", "/covers/c%d 封面.png"}));
}

TEST(AudioArgs, OnlyExactAacReencodes) {
    const Args copy{"-c:a", "copy"};
    EXPECT_EQ(audio_args(read_audio_strategy("aac")), (Args{"-c:a", "aac", "-b:a", "192k"}));
    EXPECT_EQ(audio_args(read_audio_strategy("copy")), copy);
    EXPECT_EQ(audio_args(read_audio_strategy("AAC")), copy);
    EXPECT_EQ(audio_args(read_audio_strategy("aac ")), copy);
    EXPECT_EQ(audio_args(read_audio_strategy("")), copy);
}

// Quotes, blanks and non-ASCII letters in the paths show that arguments are passed on without
// shell quoting. The output path is relative, so it gets ./ in front, with its leading blank kept.
RenderVideoRequest sample_request() {
    RenderVideoRequest request;
    request.imagePath = "/in/cover \"1\".png";
    request.videoPath = "/in/视频 clip.mp4";
    request.outputPath = " out/-x.mp4";
    request.mode = read_transition_mode("crossfade");
    request.coverDuration = 3;
    request.transitionDuration = 0.6;
    request.imageFitMode = read_image_fit("cover");
    request.renderStrategy = read_render_strategy("full_reencode");
    request.audioStrategy = read_audio_strategy("copy");
    request.preset = "veryfast";
    request.crf = 18;
    return request;
}

const std::string kWorkedGraph =
    kCoverTemplate1080 +
    ";"
    "[vimgraw]split[vimga][vimgb];"
    "[vimga]trim=end=2.400000[vhead];"
    "[vimgb]trim=start=2.400000[vimgfade];"
    "[1:v]fps=29.970030:start_time=0,tpad=stop_mode=clone:stop_duration=3.000000,split[vsrca][vsrcb];"
    "[vsrca]trim=start=2.400000[vsrcfade];"
    "[vsrcb]trim=start=3.000000,setpts=PTS-STARTPTS,fps=29.970030[vtail];"
    "[vimgfade][vsrcfade]xfade=transition=fade:duration=0.600000:offset=0.000000,trim=end=3.000000,setpts=PTS-STARTPTS,fps=29.970030[vfaded];"
    "[vhead][vfaded][vtail]concat=n=3:v=1:a=0[vtmp];"
    "[vtmp]trim=end_frame=300,format=yuv420p[vout]";

// Counted by parts: -y is 1, the image input 8, the source 2, the graph 2, the maps 4, the video
// coding 6, the audio 2 and the output 1, together 26. The question mark in 1:a? lets a source
// without sound pass, where a plain 1:a would make FFmpeg stop.
TEST(FullReencodeArgs, CopyGivesTwentySixTexts) {
    const VideoMetadata metadata{1920, 1080, 30000.0 / 1001.0, 10, kBt709};
    const Args expected{"-y",
                        "-f", "image2", "-loop", "1", "-pattern_type", "none", "-i", "/in/cover \"1\".png",
                        "-i", "/in/视频 clip.mp4",
                        "-filter_complex", kWorkedGraph,
                        "-map", "[vout]",
                        "-map", "1:a?",
                        "-c:v", "libx264",
                        "-preset", "veryfast",
                        "-crf", "18",
                        "-c:a", "copy",
                        "./ out/-x.mp4"};
    const Args args = full_reencode_args(sample_request(), metadata, 0.6, 10);
    EXPECT_EQ(args.size(), 26u);
    EXPECT_EQ(args, expected);
}

// What the cover holds picks its decoder; an interlaced source's pictures are marked as fields
// at the graph's end and coded as fields.
TEST(FullReencodeArgs, TheCoversDecoderAndAnInterlacedSourcesFieldCoding) {
    VideoMetadata metadata{1920, 1080, 30000.0 / 1001.0, 10, kBt709};
    metadata.fields = FieldOrder::TopFirst;
    const Args args = full_reencode_args(sample_request(), metadata, 0.6, 10, std::string("mjpeg"));
    // Dropping six characters removes the final [vout], so the last chain can end in [vframes] and
    // setfield writes the new [vout]. setfield only marks the frames; the ildct and ilme flags are
    // what make the encoder code them as fields.
    const Args expected{"-y",
                        "-f", "image2", "-c:v", "mjpeg", "-loop", "1", "-pattern_type", "none", "-i", "/in/cover \"1\".png",
                        "-i", "/in/视频 clip.mp4",
                        "-filter_complex", kWorkedGraph.substr(0, kWorkedGraph.size() - 6) + "[vframes];[vframes]setfield=tff[vout]",
                        "-map", "[vout]",
                        "-map", "1:a?",
                        "-c:v", "libx264",
                        "-preset", "veryfast",
                        "-crf", "18",
                        "-flags", "+ildct+ilme",
                        "-c:a", "copy",
                        "./ out/-x.mp4"};
    EXPECT_EQ(args, expected);
}

// with_final_step renames the closing [vout] to the given label and appends a filter that writes
// [vout] again. That works only if [vout] stands at the very end, so a graph with it elsewhere, or
// without it, ends the process.
TEST(FilterGraphDeathTest, AFinalStepNeedsTheOutputLabelLast) {
    // This style starts the test program afresh for the dying statement instead of just forking
    // it, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(with_final_step("[0:v]null[vout]", "vx", "hflip"), "[0:v]null[vx];[vx]hflip[vout]");
    // A progressive source needs no mark, so even a graph without [vout] comes back unchanged.
    EXPECT_EQ(with_field_order("[0:v]null[vimg]", FieldOrder::Progressive), "[0:v]null[vimg]");
    EXPECT_DEATH(with_field_order("[0:v]null[vimg]", FieldOrder::TopFirst), "does not end in \\[vout\\]");
    EXPECT_DEATH(with_final_step("[vout][vimg]", "vx", "hflip"), "\\[vout\\]\\[vimg\\]");
}

TEST(FieldOrderTexts, MarksAndCodingFollowTheSource) {
    const struct {
        FieldOrder fields;
        std::string graph;
        Args coding;
    } cases[] = {
        {FieldOrder::Progressive, "[0:v]null[vout]", {}},
        {FieldOrder::TopFirst, "[0:v]null[vframes];[vframes]setfield=tff[vout]", {"-flags", "+ildct+ilme"}},
        {FieldOrder::BottomFirst, "[0:v]null[vframes];[vframes]setfield=bff[vout]", {"-flags", "+ildct+ilme"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(with_field_order("[0:v]null[vout]", c.fields), c.graph);
        EXPECT_EQ(field_coding_args(c.fields), c.coding);
    }
}

// The bit rate's two texts raise the count from 26 to 28. The preset goes through as written,
// blank and question mark included: the builder does not compare it with the encoder's names.
TEST(FullReencodeArgs, AacGivesTwentyEightTexts) {
    RenderVideoRequest request = sample_request();
    request.audioStrategy = read_audio_strategy("aac");
    request.preset = "Ultra Fast?";
    request.crf = 51;
    const VideoMetadata metadata{1920, 1080, 30000.0 / 1001.0, 10};
    const Args args = full_reencode_args(request, metadata, 0.6, 10);
    ASSERT_EQ(args.size(), 28u);
    EXPECT_EQ(Args(args.begin() + 17, args.end()),
              (Args{"-c:v", "libx264", "-preset", "Ultra Fast?", "-crf", "51", "-c:a", "aac", "-b:a", "192k",
                    "./ out/-x.mp4"}));
}

TEST(FullReencodeArgs, CrfInPlainDecimal) {
    RenderVideoRequest request = sample_request();
    const VideoMetadata metadata{1920, 1080, 25, 10};
    for (const auto& [crf, text] : {std::pair{0u, "0"}, {51u, "51"}, {4294967295u, "4294967295"}}) {
        request.crf = crf;
        // Index 22 is the text after -crf, and at() throws if the list is too short.
        EXPECT_EQ(full_reencode_args(request, metadata, 0.6, 10).at(22), text);
    }
}

// The four templates are hard cut and crossfade, with and without a bridge, the stretch of source
// between the cover's end and the split. The cover chain goes in as ready text, so X need not be a
// real filter.
TEST(IntroFilter, FillsTheFourTemplates) {
    const std::string c = "[0:v]X[vimgraw]";
    EXPECT_EQ(build_smart_copy_intro_filter(read_transition_mode("hardcut"), c, "30.000000", 3, 0.6, 3, false),
              "[0:v]X[vimgraw];[vimgraw]trim=duration=3.000000[vout]");
    EXPECT_EQ(build_smart_copy_intro_filter(read_transition_mode("hardcut"), c, "30.000000", 3, 99, 5, true),
              "[0:v]X[vimgraw];[vimgraw]trim=duration=3.000000[vimg];[1:v]fps=30.000000,"
              "format=yuv420p,trim=start=3.000000:end=5.000000,setpts=PTS-STARTPTS,fps=30.000000[vbridge];"
              "[vimg][vbridge]concat=n=2:v=1:a=0[vout]");
    // The fade's source is cut from 3 - 0.6 = 2.4 s to 3 s and set back to zero, while the image
    // runs its full 3 s. The fade therefore starts at offset 2.4 here, not at 0 as in the full
    // graph.
    EXPECT_EQ(build_smart_copy_intro_filter(read_transition_mode("crossfade"), c, "30.000000", 3, 0.6, 3, false),
              "[0:v]X[vimgraw];[vimgraw]trim=duration=3.000000[vimg];[1:v]fps=30.000000,"
              "format=yuv420p,trim=start=2.400000:end=3.000000,setpts=PTS-STARTPTS,fps=30.000000[vsrc];"
              "[vimg][vsrc]xfade=transition=fade:duration=0.600000:offset=2.400000[vout]");
    // With a bridge the source is read twice: 2.4 to 3 s for the fade and 3 to 4.5 s for the
    // bridge. The fade's result is called [vxf], because concat now writes [vout].
    EXPECT_EQ(build_smart_copy_intro_filter(read_transition_mode("crossfade"), c, "25.000000", 3, 0.6, 4.5, true),
              "[0:v]X[vimgraw];[vimgraw]trim=duration=3.000000[vimg];[1:v]fps=25.000000,"
              "format=yuv420p,trim=start=2.400000:end=3.000000,setpts=PTS-STARTPTS,fps=25.000000[vsrc];"
              "[vimg][vsrc]xfade=transition=fade:duration=0.600000:offset=2.400000[vxf];[1:v]fps=25.000000,"
              "format=yuv420p,trim=start=3.000000:end=4.500000,setpts=PTS-STARTPTS,fps=25.000000[vbridge];"
              "[vxf][vbridge]concat=n=2:v=1:a=0[vout]");
    // Any mode other than "crossfade" is a hard cut and ignores the transition.
    EXPECT_EQ(build_smart_copy_intro_filter(read_transition_mode("Crossfade"), c, "30.000000", 3, 0.6, 3, false),
              build_smart_copy_intro_filter(read_transition_mode("hardcut"), c, "30.000000", 3, 0, 3, false));
}

// The numbers after the rate are the cover, fade and split times; the last argument is a shift of
// the source's times. With the split at 2.0 s, a picture that stopped at 1.98 s would leave 0.02 s
// empty.
TEST(IntroFilter, EndsAtTheSplitAndCutsTheSourceInTheOpeningsRunTime) {
    using ::testing::Not;
    const std::string c = "[0:v]X[vimgraw]";
    // No bridge: the image, or the fade's source, runs to the split (2.0), not to the cover (1.98).
    const std::string cut = build_smart_copy_intro_filter(read_transition_mode("hardcut"), c, "30.000000", 1.98, 0.5, 2.0, false);
    EXPECT_THAT(cut, HasSubstr("[vimgraw]trim=duration=2.000000"));
    EXPECT_THAT(cut, Not(HasSubstr("1.980000")));
    const std::string fade = build_smart_copy_intro_filter(read_transition_mode("crossfade"), c, "30.000000", 1.98, 0.5, 2.0, false);
    EXPECT_THAT(fade, HasSubstr("[vimgraw]trim=duration=1.980000"));
    // The fade starts at 1.98 - 0.5 = 1.48 s and lasts 0.5 s, but the source is cut at 2.0 s, so
    // 0.02 s of plain source follows the blend.
    EXPECT_THAT(fade, HasSubstr("trim=start=1.480000:end=2.000000"));
    EXPECT_THAT(fade, HasSubstr("xfade=transition=fade:duration=0.500000:offset=1.480000"));
    // The source's pictures are cut 0.52 s earlier, as the opening's run counts them; the image
    // and the fade keep the output's times.
    const std::string bridge = build_smart_copy_intro_filter(read_transition_mode("hardcut"), c, "25.000000", 2.0, 0.5, 3.52, true, 0.52);
    EXPECT_THAT(bridge, HasSubstr("[vimgraw]trim=duration=2.000000"));
    // The bridge is 2.0 to 3.52 s of the output; less the 0.52 s shift, the source is read from
    // 1.48 to 3.0 s.
    EXPECT_THAT(bridge, HasSubstr("trim=start=1.480000:end=3.000000"));
    const std::string fade_bridge =
        build_smart_copy_intro_filter(read_transition_mode("crossfade"), c, "25.000000", 2.0, 0.5, 3.52, true, 0.52);
    EXPECT_THAT(fade_bridge, HasSubstr("[vimgraw]trim=duration=2.000000"));
    // The fade covers 1.5 to 2.0 s of the output, which is 0.98 to 1.48 s in the shifted source.
    // It ends exactly where the bridge begins, so no picture is lost or repeated at the join.
    EXPECT_THAT(fade_bridge, HasSubstr("trim=start=0.980000:end=1.480000"));
    EXPECT_THAT(fade_bridge, HasSubstr("offset=1.500000"));
    EXPECT_THAT(fade_bridge, HasSubstr("trim=start=1.480000:end=3.000000"));
}

}  // namespace
}  // namespace orvane::video
