// The smart copy's pure helpers: key-frame lists, the split and bridge, the opening's graph, time
// bases, the hvc1 tag, the four runs' arguments, the concat list, the codec probe's reading and
// the encoder arguments, and the self-checks against made-up packet listings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unistd.h>

#include <fmt/format.h>

#include "video/codec_probe.h"
#include "video/filter_graph.h"
#include "video/smart_copy_render.h"

namespace orvane::video {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A time is measured against the last one kept, not against its neighbour. In the fourth case
// 2.0000006 is dropped as 0.6 µs from 2.0, while 2.0000012 stays because it is 1.2 µs from 2.0,
// although only 0.6 µs from the dropped one. A distance of exactly one microsecond is kept, as the
// last case shows.
TEST(DedupKeyframeTimes, DropsRunsCloserThanOneMicrosecond) {
    struct Case {
        std::vector<double> in;
        std::vector<double> out;
    };
    const Case cases[] = {
        {{}, {}},
        {{2.0}, {2.0}},
        {{2.0, 2.0000004}, {2.0}},
        {{2.0, 2.0000006, 2.0000012}, {2.0, 2.0000012}},
        {{1.0, 1.0, 1.0, 3.0}, {1.0, 3.0}},
        {{0.0, 0.000001, 0.5}, {0.0, 0.000001, 0.5}},
    };
    for (const Case& c : cases) {
        // The function edits its argument in place, so each case works on a copy of the const
        // table entry.
        std::vector<double> times = c.in;
        dedup_keyframe_times(times);
        EXPECT_EQ(times, c.out);
    }
}

TEST(KeyframeTimes, FromAListingTakeTheFirstVideoStreamsKeyPacketsSorted) {
    PacketListing l;
    l.streams.push_back(StreamEntry{0, "audio", 0.0, std::nullopt});
    l.streams.push_back(StreamEntry{1, "video", 0.0, std::nullopt});
    l.streams.push_back(StreamEntry{2, "video", 0.0, std::nullopt});
    const struct {
        int stream;
        std::optional<double> pts;
        bool key;
    } packets[] = {
        {1, 4.0, true},  {1, 3.9, false},      {0, 1.0, true},  {2, 1.5, true},      {1, 0.0, true},
        {1, 2.0, true},  {1, 2.0000004, true}, {1, -0.5, true}, {1, std::nullopt, true},
        {1, std::numeric_limits<double>::infinity(), true},
    };
    // The same value serves as presentation and decoding time, so this test cannot tell which of
    // the two the function reads.
    for (const auto& p : packets) l.packets.push_back(PacketEntry{p.stream, p.pts, p.pts, 0.04, p.key});
    EXPECT_EQ(keyframe_times(l), (std::vector<double>{0.0, 2.0, 4.0}));
    // A listing without streams gives an empty list, not an error.
    EXPECT_TRUE(keyframe_times(PacketListing{}).empty());
}

// A listing of one video stream at `fps` without B-frames, key packets at `keys` (stream times).
PacketListing listing(double fps, double seconds, const std::vector<double>& keys, double start = 0.0) {
    // The decoding time equals the presentation time for each packet here. Tests that need
    // reordered pictures change the result afterwards.
    PacketListing result;
    result.format_start = start;
    result.streams.push_back(StreamEntry{0, "video", start, std::nullopt});
    // Rounding rather than truncating keeps a product such as 179.9999 from losing its last frame.
    // For 30 fps and 10 s this gives 300 packets, the last of which ends at 10.0.
    const int count = static_cast<int>(std::lround(seconds * fps));
    for (int i = 0; i < count; ++i) {
        // Each time is computed from the index instead of adding up frame lengths, so rounding
        // errors do not accumulate and keys written as n / fps still match below.
        const double t = start + i / fps;
        PacketEntry packet{0, t, t, 1.0 / fps, false};
        // Keys are matched by time within a microsecond, in stream time with the start included. A
        // key that falls on no frame marks nothing and raises no error; one test below depends on
        // that.
        for (double key : keys)
            if (std::fabs(key - t) < 1e-6) packet.key = true;
        result.packets.push_back(packet);
    }
    return result;
}

// The bridge is the stretch of source pictures between the cover's end and the split, which has to
// be encoded. A gap of one frame needs none: at 30 fps a key at 3.0333 is accepted as it is, while
// one at 3.0667 asks for a bridge. At 0.5 fps a gap of one second is still accepted and a gap of
// three is not.
TEST(PlanSplit, ChoosesTheKeyFrameAndTheBridgeFromTheCover) {
    struct Case {
        const char* name;
        double fps;
        std::vector<double> keys;
        double cover;
        double split;
        bool bridge;
    };
    // Times on the frame grid of each rate, so the listing holds a packet at each key.
    const Case cases[] = {
        {"key at the cover", 30, {0, 1, 2, 3, 4}, 3.0, 3.0, false},
        {"key one frame after", 30, {0, 3.0 + 1 / 30.0}, 3.0, 3.0 + 1 / 30.0, false},
        {"key two frames after", 30, {0, 3.0 + 2 / 30.0}, 3.0, 3.0 + 2 / 30.0, true},
        {"skips 2.9998, far key", 30, {0, 5}, 3.0, 5.0, true},
        {"fps 0.5: one second", 0.5, {0, 4}, 3.0, 4.0, false},
        {"fps 0.5: past one second", 0.5, {0, 6}, 3.0, 6.0, true},
    };
    for (const Case& c : cases) {
        // The same keys go into the listing and into the call, because the planner wants a key
        // packet at the time of the frame it picks.
        const PacketListing source = listing(c.fps, 10, c.keys);
        auto plan = plan_split(c.keys, source, c.cover, c.fps);
        ASSERT_TRUE(plan) << c.name << ": " << format_video_error(plan.error());
        // The expected times come from divisions such as 1 / 30.0, so they are compared with a
        // tolerance; the bridge flag is a plain decision and must match exactly.
        EXPECT_NEAR(plan->split, c.split, 1e-9) << c.name;
        EXPECT_EQ(plan->needs_bridge, c.bridge) << c.name;
    }
}

TEST(PlanSplit, ToleratesAKeyFrameJustBeforeTheCover) {
    // 2.99995 lies within 0.0001 of the cover: it is the split, without a bridge.
    PacketListing source;
    // The packets are written by hand here, since 2.99995 lies on no frame grid that the listing
    // helper could produce.
    source.format_start = 0;
    source.streams.push_back(StreamEntry{0, "video", 0.0, std::nullopt});
    // Only the packet at 1.0 is not a key packet. The tail then holds the packets at 2.99995 and
    // 4.0, which gives two frames, and it ends one packet length after the last: 4.0 + 0.04 =
    // 4.04.
    for (double t : {0.0, 1.0, 2.0, 2.99995, 4.0}) source.packets.push_back(PacketEntry{0, t, t, 0.04, t != 1.0});
    auto plan = plan_split({0.0, 2.0, 2.99995}, source, 3.0, 25);
    ASSERT_TRUE(plan);
    EXPECT_DOUBLE_EQ(plan->split, 2.99995);
    EXPECT_FALSE(plan->needs_bridge);
    EXPECT_EQ(plan->tail_frames, 2u);
    EXPECT_NEAR(plan->tail_end, 4.04, 1e-9);
    // 2.9998 lies 0.0002 before: not counted, and nothing follows it, so nothing is copied.
    auto none = plan_split({0.0, 2.9998}, listing(30, 10, {0}), 3.0, 30);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->tail_frames, 0u);
    // With nothing to copy, the split moves to the end of the last picture: 300 frames at 30 fps
    // end at 10.0.
    EXPECT_NEAR(none->split, 10.0, 1e-9);
}

// The opening is encoded to the picture's end (the last frame's end), and no tail is copied.
void expect_opening_to_the_end(const VideoResult<SplitPlan>& plan, double picture_end) {
    // A fatal assertion leaves only this helper, not the test that called it. It has to come
    // first, because the lines below dereference the plan.
    ASSERT_TRUE(plan) << format_video_error(plan.error());
    EXPECT_EQ(plan->tail_frames, 0u);
    EXPECT_NEAR(plan->split, picture_end, 1e-9);
    EXPECT_NEAR(plan->tail_end, picture_end, 1e-9);
    // The bridge is needed here because the source's pictures after the cover can then only come
    // from the encoded opening.
    EXPECT_TRUE(plan->needs_bridge);
}

// The three lists cover no key frame at all, one at the very start, and several that all lie
// before the cover at 3.0. The source has 150 frames at 25 fps, so its picture ends at 6.0. In the
// later call the stream runs from 1.5 to 7.5, which is again 6.0 once the start is taken off.
TEST(PlanSplit, WithoutAKeyFrameAtOrAfterTheCoverTheOpeningRunsToTheEnd) {
    for (const std::vector<double>& keys : {std::vector<double>{}, std::vector<double>{0.0}, std::vector<double>{0, 1, 2}})
        expect_opening_to_the_end(plan_split(keys, listing(25, 6, {0, 1, 2}), 3.0, 25), 6.0);
    // Counted from the container's start.
    expect_opening_to_the_end(plan_split({1.5}, listing(25, 6, {1.5}, 1.5), 3.0, 25), 6.0);
}

// Key times arrive in stream time, but the cover and every time in the plan count from the
// container's start. Mixing the two would take the key at 3.5, which is only 2.0 s into the file.
TEST(PlanSplit, CountsFromTheContainerStart) {
    // Stream times start at 1.5: the key frame at 4.5 is 3.0 s into the file.
    const PacketListing source = listing(25, 6, {1.5, 2.5, 3.5, 4.5}, 1.5);
    auto plan = plan_split({1.5, 2.5, 3.5, 4.5}, source, 3.0, 25);
    ASSERT_TRUE(plan);
    EXPECT_NEAR(plan->split, 3.0, 1e-9);
    EXPECT_FALSE(plan->needs_bridge);
    // The tail is cut half a millisecond before the key packet, so that rounding in the written
    // time cannot push the cut past it.
    EXPECT_NEAR(plan->tail_from, 3.0 - 0.0005, 1e-9);
    // The copied part runs from 3.0 to 6.0, which is 75 frames at 25 fps.
    EXPECT_EQ(plan->tail_frames, 75u);
    EXPECT_NEAR(plan->tail_end, 6.0, 1e-9);
}

TEST(PlanSplit, TailStartsJustBeforeTheKeyFramesDecodingTime) {
    // With B-frames the key packet is decoded two frames before it is shown.
    PacketListing source = listing(25, 6, {0, 2});
    // Only the decoding times move, by two frames of 0.04 s. The split is a presentation time and
    // stays at 2.0, while the cut goes to 2.0 - 0.08 - 0.0005 = 1.9195.
    for (PacketEntry& packet : source.packets) *packet.dts -= 0.08;
    auto plan = plan_split({0, 2}, source, 2.0, 25);
    ASSERT_TRUE(plan);
    EXPECT_NEAR(plan->tail_from, 2.0 - 0.08 - 0.0005, 1e-9);
}

// A leading picture refers back to frames before the key frame. Those frames are not part of a
// copied tail, so it could not be decoded there, and such a key frame cannot serve as the split.
TEST(PlanSplit, SkipsOpenGopKeyFramesAndRunsToTheEndWhenNoneIsClean) {
    // Key frames at 2 and 3; the one at 2 has a leading picture (shown before it, decoded after).
    PacketListing source = listing(25, 6, {0, 2, 3});
    // The bound stops one packet early because the body also changes the packet that follows.
    for (std::size_t i = 0; i + 1 < source.packets.size(); ++i) {
        if (source.packets[i].key && std::fabs(*source.packets[i].pts - 2.0) < 1e-6) {
            std::swap(source.packets[i].pts, source.packets[i + 1].pts);  // key shown at 2.04 ...
            // Once both assignments are done, the key packet is shown at 2.00 and the packet
            // decoded right after it at 1.96. A later decoding time with an earlier presentation
            // time is what marks a leading picture.
            source.packets[i].pts = 2.0;
            source.packets[i + 1].pts = 1.96;                              // ... and this one before it
        }
    }
    // The key at 2 falls exactly on the cover but is passed over for the one at 3. That leaves a
    // second of source pictures to encode, hence the bridge.
    auto plan = plan_split({0, 2, 3}, source, 2.0, 25);
    ASSERT_TRUE(plan);
    EXPECT_NEAR(plan->split, 3.0, 1e-9);
    EXPECT_TRUE(plan->needs_bridge);

    // The same source without the key at 3 in the list: the only candidate is the unusable one at
    // 2, so the plan falls back to encoding everything.
    expect_opening_to_the_end(plan_split({0, 2}, source, 2.0, 25), 6.0);

    // A listed key frame with no key packet at that time cannot be vetted either.
    expect_opening_to_the_end(plan_split({0, 2.5}, listing(25, 6, {0}), 2.0, 25), 6.0);
}

TEST(PlanSplit, CutsATransportStreamInTheTimeOfARunThatReadsItsPictureAlone) {
    // The sound starts at 1.0, the picture at 1.52: FFmpeg counts a picture-only run of a transport
    // stream from 1.52, of any other container from 1.0. The split stays in the container's time.
    PacketListing source = listing(25, 6, {1.52, 2.52, 3.52}, 1.52);
    // The container starts with its earliest stream, here the sound at 1.0, which leaves the
    // picture 0.52 s after the origin.
    source.format_start = 1.0;
    source.streams.push_back(StreamEntry{1, "audio", 1.0, std::nullopt});
    for (PacketEntry& packet : source.packets) *packet.dts -= 0.08;
    struct Case {
        const char* format;
        double shift;
    };
    // The shift is the picture's start less the container's, 1.52 - 1.0 = 0.52, and it applies to
    // the two MPEG stream formats only. For them the tail is cut at 3.52 - 0.08 - 1.0 - 0.52 -
    // 0.0005 = 1.9195, for the other two at 2.4395.
    for (const Case& c : {Case{"mpegts", 0.52}, Case{"mpeg", 0.52}, Case{"matroska,webm", 0.0}, Case{"flv", 0.0}}) {
        source.format_name = c.format;
        auto plan = plan_split({1.52, 2.52, 3.52}, source, 2.0, 25);
        ASSERT_TRUE(plan) << c.format;
        EXPECT_NEAR(plan->split, 3.52 - 1.0, 1e-9) << c.format;  // the first key frame 2.0 s into the file
        EXPECT_NEAR(plan->source_shift, c.shift, 1e-9) << c.format;
        EXPECT_NEAR(plan->tail_from, 3.52 - 0.08 - 1.0 - c.shift - 0.0005, 1e-9) << c.format;
    }
    // A transport stream whose picture comes first counts from the picture either way.
    source.format_name = "mpegts";
    // The sound now starts after the picture, so the container's start moves to 1.52 with it. Both
    // ways of counting share one origin, and the shift must be exactly zero.
    source.streams[1].start_time = 1.6;
    source.format_start = 1.52;
    auto plan = plan_split({1.52, 2.52, 3.52}, source, 2.0, 25);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->source_shift, 0.0);
}

// All conditions must hold together: a transport or program stream, a known start of the sound,
// and one strictly after the picture's 1.4. An equal start, an earlier one and an unknown one each
// leave the arguments alone.
TEST(SourcePictureReader, OnlyForATransportStreamWhoseSoundStartsAfterItsPicture) {
    struct Case {
        const char* format;
        std::optional<double> sound_start;  // the picture starts at 1.4
        bool reads_picture;
    };
    const Case cases[] = {
        {"mpegts", 1.9, true},          {"mpeg", 1.45, true},       {"mpegts", 1.4, false},
        {"mpegts", 1.2, false},         {"matroska,webm", 1.9, false}, {"mpegts", std::nullopt, false},
    };
    for (const Case& c : cases) {
        PacketListing source;
        source.format_name = c.format;
        // The container's start is the earlier of the two streams, or the picture's own when the
        // sound has no known start.
        source.format_start = c.sound_start ? std::min(1.4, *c.sound_start) : 1.4;
        source.streams = {StreamEntry{0, "video", 1.4, std::nullopt}, StreamEntry{1, "audio", c.sound_start, std::nullopt}};
        // The list already holds an output path, which shows that the reader is appended behind
        // it. FFmpeg applies options to the output that follows them, so these must not land in
        // front of the real output.
        std::vector<std::string> args = {"out.mp4"};
        add_source_picture_reader(args, source);
        if (c.reads_picture)
            EXPECT_THAT(args, ElementsAre("out.mp4", "-map", "1:v:0", "-c", "copy", "-f", "null", "-")) << c.format;
        else
            EXPECT_THAT(args, ElementsAre("out.mp4")) << c.format << " " << c.sound_start.value_or(-1);
    }
    // A source with no sound stream at all is a case of its own, apart from a sound stream whose
    // start is unknown.
    PacketListing silent;
    silent.format_name = "mpegts";
    silent.streams = {StreamEntry{0, "video", 1.4, std::nullopt}};
    std::vector<std::string> args;
    add_source_picture_reader(args, silent);
    EXPECT_TRUE(args.empty());
}

TEST(FadeLacksPictures, WhenTheFirstPictureRoundsPastTheFadesFirstFrame) {
    struct Case {
        double first, fade_start, fps;
        bool lacks;
    };
    const Case cases[] = {
        {0.0, 1.5, 25, false},   {1.5, 1.5, 25, false},   {1.52, 1.5, 25, false},  // 1.5 needs the frame at 1.52
        {1.53, 1.5, 25, false},  {1.54, 1.5, 25, true},   {1.821, 1.5, 25, true},
        {1.619, 1.6, 25, false}, {1.62, 1.6, 25, true},   // half a frame rounds up, past 1.60
        {0.021, 0.01, 25, false}, {-0.1, 0.5, 30, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fade_lacks_pictures(c.first, c.fade_start, c.fps), c.lacks) << c.first << " " << c.fade_start;
}

// The numbers after the frame rate are the cover's length, the fade's length and the split. The
// fade starts at cover minus fade, 3 - 0.6 = 2.4, which is both where the source is cut and the
// offset of xfade. Each cut source piece has its timestamps reset to zero, because xfade and
// concat place it by themselves.
TEST(IntroFilter, FillsTheFourTemplates) {
    const std::string c = "[0:v]X[vimgraw]";
    // The strings are compared whole, so a change in the order of filters or in the six decimals
    // fails here even where FFmpeg would accept it. A hard cut without a bridge uses no source
    // picture, and the 0.6 leaves no trace.
    EXPECT_EQ(build_smart_copy_intro_filter(read_transition_mode("hardcut"), c, "30.000000", 3, 0.6, 3, false),
              "[0:v]X[vimgraw];[vimgraw]trim=duration=3.000000[vout]");
    // The transition length of 99 is longer than the cover and still has no effect, since a hard
    // cut does not use it.
    EXPECT_EQ(build_smart_copy_intro_filter(read_transition_mode("hardcut"), c, "30.000000", 3, 99, 5, true),
              "[0:v]X[vimgraw];[vimgraw]trim=duration=3.000000[vimg];[1:v]fps=30.000000,"
              "format=yuv420p,trim=start=3.000000:end=5.000000,setpts=PTS-STARTPTS,fps=30.000000[vbridge];"
              "[vimg][vbridge]concat=n=2:v=1:a=0[vout]");
    EXPECT_EQ(build_smart_copy_intro_filter(read_transition_mode("crossfade"), c, "30.000000", 3, 0.6, 3, false),
              "[0:v]X[vimgraw];[vimgraw]trim=duration=3.000000[vimg];[1:v]fps=30.000000,"
              "format=yuv420p,trim=start=2.400000:end=3.000000,setpts=PTS-STARTPTS,fps=30.000000[vsrc];"
              "[vimg][vsrc]xfade=transition=fade:duration=0.600000:offset=2.400000[vout]");
    // The source is read twice, once for the fade (2.4 to 3.0) and once for the bridge (3.0 to
    // 4.5). The bridge begins where the fade ends, so no source picture is shown twice or left
    // out.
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

TEST(IntroFilter, EndsAtTheSplitAndCutsTheSourceInTheOpeningsRunTime) {
    using ::testing::Not;
    const std::string c = "[0:v]X[vimgraw]";
    // No bridge: the image, or the fade's source, runs to the split (2.0), not to the cover (1.98).
    const std::string cut = build_smart_copy_intro_filter(read_transition_mode("hardcut"), c, "30.000000", 1.98, 0.5, 2.0, false);
    EXPECT_THAT(cut, HasSubstr("[vimgraw]trim=duration=2.000000"));
    EXPECT_THAT(cut, Not(HasSubstr("1.980000")));
    // With a fade it is the source that covers the gap. It is cut from 1.48 to 2.0, which is 0.52
    // s: the fade uses 0.5 s and the remaining 0.02 s lead up to the split.
    const std::string fade = build_smart_copy_intro_filter(read_transition_mode("crossfade"), c, "30.000000", 1.98, 0.5, 2.0, false);
    EXPECT_THAT(fade, HasSubstr("[vimgraw]trim=duration=1.980000"));
    EXPECT_THAT(fade, HasSubstr("trim=start=1.480000:end=2.000000"));
    EXPECT_THAT(fade, HasSubstr("xfade=transition=fade:duration=0.500000:offset=1.480000"));
    // The source's pictures are cut 0.52 s earlier, as the opening's run counts them; the image
    // and the fade keep the output's times.
    const std::string bridge = build_smart_copy_intro_filter(read_transition_mode("hardcut"), c, "25.000000", 2.0, 0.5, 3.52, true, 0.52);
    EXPECT_THAT(bridge, HasSubstr("[vimgraw]trim=duration=2.000000"));
    EXPECT_THAT(bridge, HasSubstr("trim=start=1.480000:end=3.000000"));
    const std::string fade_bridge =
        build_smart_copy_intro_filter(read_transition_mode("crossfade"), c, "25.000000", 2.0, 0.5, 3.52, true, 0.52);
    // The fade's source is cut from 2.0 - 0.5 - 0.52 = 0.98 to 1.48, while the fade itself still
    // starts at 1.5 in the output. Shifting the offset too would start the fade early.
    EXPECT_THAT(fade_bridge, HasSubstr("[vimgraw]trim=duration=2.000000"));
    EXPECT_THAT(fade_bridge, HasSubstr("trim=start=0.980000:end=1.480000"));
    EXPECT_THAT(fade_bridge, HasSubstr("offset=1.500000"));
    EXPECT_THAT(fade_bridge, HasSubstr("trim=start=1.480000:end=3.000000"));
}

// Rates near the NTSC values map to the 1001 fractions, and other rates are rounded to a whole
// number, so 25.004 gives 1/25 and 12.5 gives 1/13. The denominator is held between 1 and 240,
// which is why 300 gives 1/240 and why zero and negative rates give 1/1 rather than a division by
// zero.
TEST(TimeBaseForFps, KnownRatesAndRounding) {
    const std::pair<double, const char*> cases[] = {
        {60, "1/60"},     {59.94, "1001/60000"}, {50, "1/50"},    {30, "1/30"},   {29.97, "1001/30000"},
        {25.004, "1/25"}, {24, "1/24"},          {23.98, "1001/24000"}, {12.5, "1/13"}, {120, "1/120"},
        {300, "1/240"},   {0.4, "1/1"},          {0.0, "1/1"},    {-5, "1/1"},
    };
    for (const auto& [fps, text] : cases) EXPECT_EQ(time_base_for_fps(fps), text) << fps;
}

// Apple's players expect HEVC in MP4 files under the hvc1 tag. The file extension is compared
// without regard to case or surrounding spaces, but the codec name must match exactly, so "HEVC"
// gets no tag. A stray byte after the extension makes it a different extension.
TEST(AddHvc1Tag, HevcIntoMp4FamilyOnly) {
    struct Case {
        const char* codec;
        const char* path;
        bool tagged;
    };
    const Case cases[] = {
        {"hevc", "/o/a.mp4", true},  {"h265", "/o/a.MP4", true},   {"hevc", "/o/a.mov", true},
        {"hevc", "/o/a.m4v", true},  {"hevc", "/o/a. Mp4 ", true}, {"hevc", "/o/a.mkv", false},
        {"h264", "/o/a.mp4", false}, {"hevc", "/o/a", false},      {"hevc", "/o/a.mp4\xff", false},
        {"HEVC", "/o/a.mp4", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"x"};
        add_hvc1_tag(args, VideoCodecInfo{c.codec}, c.path);
        if (c.tagged) EXPECT_THAT(args, ElementsAre("x", "-tag:v", "hvc1")) << c.codec << " " << c.path;
        else EXPECT_THAT(args, ElementsAre("x")) << c.codec << " " << c.path;
    }
}

using Arguments = std::vector<std::string>;

TEST(SmartCopyArguments, TheOpeningEncodesTheCoverAndTheSourceThroughTheGraph) {
    // The encoder arguments are passed through untouched, between the stream choice and the output
    // format, so that they apply to the output and not to an input.
    const Arguments encoder = {"-c:v", "libx264", "-crf", "18"};
    // With -loop 1 the cover never ends by itself; it is the trim inside a real graph that stops
    // the run. -pattern_type none makes FFmpeg take a name containing a percent sign literally,
    // not as a numbered sequence.
    EXPECT_EQ(smart_copy_intro_arguments("/m/cover.png", "/m/clip.mp4", "[0:v]null[vout]", encoder, "/t/intro.ts"),
              (Arguments{"-y", "-f", "image2", "-loop", "1", "-pattern_type", "none", "-i", "/m/cover.png", "-i",
                         "/m/clip.mp4", "-filter_complex", "[0:v]null[vout]", "-map", "[vout]", "-an", "-c:v",
                         "libx264", "-crf", "18", "-f", "mpegts", "/t/intro.ts"}));
    // Relative paths never read as options or protocols.
    EXPECT_EQ(smart_copy_intro_arguments("-c.png", "pipe:1.mp4", "g", {}, "i.ts"),
              (Arguments{"-y", "-f", "image2", "-loop", "1", "-pattern_type", "none", "-i", "./-c.png", "-i",
                         "./pipe:1.mp4", "-filter_complex", "g", "-map", "[vout]", "-an", "-f", "mpegts", "./i.ts"}));
}

TEST(SmartCopyArguments, TheTailCopiesThePictureFromItsKeyFrame) {
    // -ss stands after -i, so FFmpeg reads from the beginning and drops packets up to that time
    // instead of seeking to a key frame of its own choice. The bitstream filter rewrites the
    // length-prefixed packets of MP4 or Matroska into the start-code form that MPEG-TS carries.
    EXPECT_EQ(smart_copy_tail_arguments("/m/clip.mkv", 2.0854166, "h264_mp4toannexb", "/t/tail.ts"),
              (Arguments{"-y", "-i", "/m/clip.mkv", "-ss", "2.085417", "-map", "0:v:0", "-an", "-c:v", "copy",
                         "-bsf:v", "h264_mp4toannexb", "-f", "mpegts", "/t/tail.ts"}));
    // A cut before zero is clamped to 0.000000. This can arise when the key frame is at the very
    // start and its decoding time lies before it.
    EXPECT_EQ(smart_copy_tail_arguments("clip.mp4", -0.25, "hevc_mp4toannexb", "t.ts"),
              (Arguments{"-y", "-i", "./clip.mp4", "-ss", "0.000000", "-map", "0:v:0", "-an", "-c:v", "copy",
                         "-bsf:v", "hevc_mp4toannexb", "-f", "mpegts", "./t.ts"}));
}

// Input 0 is the list of joined parts and input 1 the original file, so the picture comes from the
// first and the sound from the second. The question mark in 1:a? lets a source without sound pass,
// and -safe 0 lets the list name absolute paths.
TEST(SmartCopyArguments, TheFinalRunJoinsThePartsAndTakesTheSoundAsTheStrategyAsks) {
    struct Case {
        const char* name;
        const char* strategy;
        const char* codec;
        const char* output;
        Arguments expected;
    };
    // The cases pass two paths: the finished file's name and the temporary one written now. The
    // tag depends on the former: the temporary name ends in .mp4 throughout, yet the Matroska case
    // gets no tag.
    const Case cases[] = {
        {"copied sound", "copy", "h264", "/m/out.mp4",
         {"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-i", "/t/list.txt", "-i", "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-c:a",
          "copy", "/m/.out_cover_output_1_2.mp4"}},
        {"AAC sound", "aac", "h264", "/m/out.mkv",
         {"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-i", "/t/list.txt", "-i", "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-c:a",
          "aac", "-b:a", "192k", "/m/.out_cover_output_1_2.mp4"}},
        {"unknown strategy copies", "opus", "h264", "/m/out.mp4",
         {"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-i", "/t/list.txt", "-i", "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-c:a",
          "copy", "/m/.out_cover_output_1_2.mp4"}},
        {"HEVC into MP4 is tagged", "aac", "hevc", "/m/out.MP4",
         {"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-i", "/t/list.txt", "-i", "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-c:a",
          "aac", "-b:a", "192k", "-tag:v", "hvc1", "/m/.out_cover_output_1_2.mp4"}},
        {"HEVC into Matroska is not", "copy", "hevc", "/m/out.mkv",
         {"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-i", "/t/list.txt", "-i", "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-c:a",
          "copy", "/m/.out_cover_output_1_2.mp4"}},
    };
    // Sound and picture start together in a format that is not a transport stream, so these cases
    // get no second output.
    PacketListing mp4_source;
    mp4_source.format_name = "mov,mp4,m4a,3gp,3g2,mj2";
    mp4_source.format_start = 0;
    mp4_source.streams = {StreamEntry{0, "video", 0.0, std::nullopt}, StreamEntry{1, "audio", 0.0, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(smart_copy_mux_arguments("/t/list.txt", "/m/clip.mp4", read_audio_strategy(c.strategy), VideoCodecInfo{c.codec}, c.output,
                                           "/m/.out_cover_output_1_2.mp4", mp4_source),
                  c.expected)
            << c.name;
    }
    // The source's name begins with a dash and would be read as an option without the ./ in front.
    // The list and the output get the same prefix.
    EXPECT_EQ(smart_copy_mux_arguments("list.txt", "-clip.mp4", read_audio_strategy("copy"), VideoCodecInfo{"h264"}, "o.mp4", ".o.mp4",
                                       mp4_source),
              (Arguments{"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-i", "./list.txt", "-i", "./-clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v",
                         "copy", "-c:a", "copy", "./.o.mp4"}));
    // A transport stream whose sound starts after its picture: the source's picture is read too,
    // into a second output that keeps nothing, after the output's path.
    PacketListing late_sound;
    late_sound.format_name = "mpegts";
    late_sound.format_start = 1.4;
    late_sound.streams = {StreamEntry{0, "video", 1.4, std::nullopt}, StreamEntry{1, "audio", 1.9, std::nullopt}};
    EXPECT_EQ(smart_copy_mux_arguments("/t/list.txt", "/m/clip.ts", read_audio_strategy("aac"), VideoCodecInfo{"h264"}, "/m/out.mp4",
                                       "/m/.out.mp4", late_sound),
              (Arguments{"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-i", "/t/list.txt", "-i", "/m/clip.ts", "-map", "0:v:0", "-map", "1:a?", "-c:v",
                         "copy", "-c:a", "aac", "-b:a", "192k", "/m/.out.mp4", "-map", "1:v:0", "-c", "copy", "-f",
                         "null", "-"}));
}

// FFmpeg's concat list has no escape inside single quotes. An apostrophe therefore closes the
// quotes, follows as a backslash and apostrophe, and opens them again: it's becomes it'\''s. A
// backslash inside the quotes is already literal and must not be doubled; the doubled ones below
// belong to the C++ strings.
TEST(ConcatListLine, EscapesApostrophesAndKeepsBackslashes) {
    EXPECT_EQ(concat_list_line("/tmp/a/intro.ts"), "file '/tmp/a/intro.ts'\n");
    EXPECT_EQ(concat_list_line("/tmp/it's/intro.ts"), "file '/tmp/it'\\''s/intro.ts'\n");
    EXPECT_EQ(concat_list_line("/tmp/''/x"), "file '/tmp/'\\'''\\''/x'\n");
    EXPECT_EQ(concat_list_line("/tmp/a\\b/tail.ts"), "file '/tmp/a\\b/tail.ts'\n");
}

TEST(SmartCopyTempDir, NamedAfterProcessAndTime) {
    const std::string a = smart_copy_temp_dir();
    const std::string b = smart_copy_temp_dir();
    EXPECT_THAT(a, HasSubstr(fmt::format("/orvane-smart-copy-{}-", ::getpid())));
    // Two calls in a row from one process must give different names, so the process number alone
    // would not be enough.
    EXPECT_NE(a, b);
}

// The codec name, pixel format and colour fields are compared with fixed lower-case names later,
// so they come back lower-cased, and the codec name is trimmed too. The profile keeps its spaces
// and capitals. A value of "unknown" is passed on as text, and a field that is absent becomes an
// empty optional.
TEST(CodecInfoFromProbeJson, ReadsTheFirstVideoStreamNormalisedAndKeepsItsFields) {
    // A sound before the picture, a second picture after it, and the packets the reading also holds.
    auto info = codec_info_from_probe_json(
        R"({"packets":[{"stream_index":1,"pts_time":"0.000000","flags":"K_"}],"streams":[)"
        R"({"index":0,"codec_type":"audio","codec_name":"aac","profile":"LC"},)"
        R"({"index":1,"codec_type":"video","codec_name":" H264 ","profile":" High ","level":31,"pix_fmt":"YUVJ420P",)"
        R"("color_space":"BT709","color_transfer":"unknown","width":2,"height":2},)"
        R"({"index":2,"codec_type":"video","codec_name":"vp9"}],"format":{"duration":"1.0"}})",
        "v.mp4");
    ASSERT_TRUE(info) << format_video_error(info.error());
    EXPECT_EQ(info->codec_name, "h264");
    EXPECT_EQ(info->profile, " High ");
    EXPECT_EQ(info->level, 31);
    EXPECT_EQ(info->pix_fmt, "yuvj420p");
    EXPECT_EQ(info->color_space, "bt709");
    EXPECT_EQ(info->color_transfer, "unknown");
    EXPECT_EQ(info->color_primaries, std::nullopt);

    // An empty stream list, a blank codec name, a missing one and a file with sound only all end
    // in the same error, because none of them yields a usable picture codec.
    for (const char* json : {R"({"streams":[]})", R"({"streams":[{"codec_type":"video","codec_name":"  "}]})",
                             R"({"streams":[{"codec_type":"video"}]})", R"({"streams":[{"codec_type":"audio","codec_name":"aac"}]})"}) {
        auto none = codec_info_from_probe_json(json, "v.mp4");
        ASSERT_FALSE(none) << json;
        EXPECT_EQ(format_video_error(none.error()), "Video has no video stream: v.mp4");
    }
    // A document without a streams array is reported as malformed JSON rather than as a video
    // without a picture.
    auto broken = codec_info_from_probe_json("{}", "v.mp4");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, VideoErrorKind::Json);
}

// The check does not normalise anything. Callers have to pass a name that is already trimmed and
// lower-cased, as codec_info_from_probe_json returns it.
TEST(IsSmartCopyCodecSupported, ExactNamesOnly) {
    for (const char* yes : {"h264", "hevc", "h265"}) EXPECT_TRUE(is_smart_copy_codec_supported(yes));
    for (const char* no : {"H264", " h264", "vp9", "av1", "mpeg4", ""}) EXPECT_FALSE(is_smart_copy_codec_supported(no));
}

// The opening is joined to copied packets, so it should be encoded with the source's profile,
// pixel format and colours. Closed GOPs keep its pictures from referring across the joint, and
// repeated headers put the parameter sets into the stream itself.
TEST(SmartCopyEncoderArgs, FollowsTheSource) {
    VideoCodecInfo h264{"h264", "High", 40, "yuv420p", "bt709", "bt709", "bt709"};
    EXPECT_THAT(*smart_copy_encoder_args(h264),
                ElementsAre("-c:v", "libx264", "-preset", "medium", "-crf", "18", "-x264-params",
                            "open-gop=0:scenecut=0:aud=1:repeat-headers=1", "-profile:v", "high", "-level:v", "4",
                            "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_trc", "bt709",
                            "-color_primaries", "bt709"));
    // The level 120 is not passed on for HEVC, and "unknown", an absent value and an empty string
    // all leave their colour option out.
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
    // The H.264 level is ten times its written form, with a trailing zero dropped: 31 gives 3.1, 9
    // gives 0.9 and 30 gives 3. Zero and negative levels are left out, as are profiles without a
    // counterpart. A missing or unlisted pixel format becomes yuv420p, the yuvj names lose their
    // j, and nv12 is kept for H.264 but turned into yuv420p for HEVC.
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
        // The colour fields are left unset, so nothing about colour appears in the expected tail.
        VideoCodecInfo info{c.codec, c.profile, c.level, c.pix_fmt};
        auto args = smart_copy_encoder_args(info);
        ASSERT_TRUE(args);
        // The length must be checked with a fatal assertion, because the next line steps eight
        // places past the beginning.
        ASSERT_GE(args->size(), 8u);
        EXPECT_EQ(std::vector<std::string>(args->begin() + 8, args->end()), c.tail) << c.codec << " " << c.profile.value_or("-");
    }

    VideoCodecInfo vp9{"vp9"};
    auto refused = smart_copy_encoder_args(vp9);
    ASSERT_FALSE(refused);
    EXPECT_EQ(format_video_error(refused.error()), "Invalid duration: smart_copy 当前仅支持 H.264/HEVC 源视频，检测到: vp9");
}

// A listing of a finished file: video at `fps` from `video_start` for `video_frames`, and audio
// in 1024-sample packets at 48 kHz from `audio_start` to `audio_end`.
PacketListing media(double fps, double video_start, int video_frames, double audio_start, double audio_end,
                    double origin) {
    // The video packets go in first and the sound follows, so an index below the frame count is a
    // video packet. Tests below rely on this when they erase or swap packets by position.
    PacketListing l;
    l.format_start = origin;
    l.streams.push_back(StreamEntry{0, "video", video_start, std::nullopt});
    l.streams.push_back(StreamEntry{1, "audio", audio_start, std::nullopt});
    for (int i = 0; i < video_frames; ++i) {
        const double t = video_start + i / fps;
        l.packets.push_back(PacketEntry{0, t, t, 1 / fps, i % 25 == 0});
    }
    const double step = 1024.0 / 48000.0;
    // Only packets that end by audio_end are added: for 0 to 5.0 that is 234 packets, the last
    // ending at 4.992. Equal start and end give a sound stream without packets. The small
    // allowance keeps rounding in the running sum from dropping a packet that ends exactly on
    // time.
    for (double t = audio_start; t + step <= audio_end + 1e-9; t += step) l.packets.push_back(PacketEntry{1, t, t, step, true});
    return l;
}

TEST(SelfCheck, JoinedVideoMustHoldWhatTheOpeningAndTailPromise) {
    // The fields are the split, the bridge flag, the tail's cut, its frame count and its end. The
    // opening promises 2.0 s at 25 fps, or 50 frames, and the tail 75, so 125 frames over 5.0 s
    // are expected.
    SplitPlan plan{2.0, false, 1.9995, 75, 5.0};
    EXPECT_TRUE(check_joined_video(media(25, 0, 125, 0, 0, 0), plan, 25));
    EXPECT_TRUE(check_joined_video(media(25, 1.4, 124, 0, 0, 0), plan, 25));  // one frame short, shifted
    auto lost = check_joined_video(media(25, 0, 100, 0, 0, 0), plan, 25);     // a second of the tail lost
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind, VideoErrorKind::FfmpegFailed);
    EXPECT_THAT(format_video_error(lost.error()), HasSubstr("smart_copy 输出自检失败"));
    // Restamped into a sliver: right count, wrong duration.
    PacketListing squeezed = media(25, 0, 125, 0, 0, 0);
    // 125 packets spaced 0.1 ms apart span only 12.5 ms, so a check of the count alone would
    // accept this file.
    for (std::size_t i = 0; i < squeezed.packets.size(); ++i) {
        squeezed.packets[i].pts = squeezed.packets[i].dts = i * 0.0001;
        squeezed.packets[i].duration = 0.0001;
    }
    EXPECT_FALSE(check_joined_video(squeezed, plan, 25));
    // With a bridge the opening runs to the split.
    SplitPlan bridged{3.0, true, 2.9995, 50, 5.0};
    // Now 3.0 s of opening give 75 frames and the tail adds 50, which again makes 125.
    EXPECT_TRUE(check_joined_video(media(25, 0, 125, 0, 0, 0), bridged, 25));
    EXPECT_FALSE(check_joined_video(media(25, 0, 100, 0, 0, 0), bridged, 25));
}

TEST(SelfCheck, ACountFromTheContainerStandsForTheFramesNotRead) {
    SplitPlan plan{2.0, false, 1.9995, 75, 5.0};
    // The ends alone: the first two and the last second of 125 frames.
    PacketListing ends = media(25, 0, 125, 0, 0, 0);
    // Frames 50 to 99 are removed, which leaves 75 packets. Counted by packets the file looks
    // short, while its first and last times still span the full 5.0 s.
    ends.packets.erase(ends.packets.begin() + 50, ends.packets.begin() + 100);
    EXPECT_FALSE(check_joined_video(ends, plan, 25));
    // The container's own count takes the place of the number of packets read, so the gap in the
    // middle no longer matters. The check still relies on that count: 100 fails below with the
    // same packets.
    ends.streams[0].frame_count = 125;
    EXPECT_TRUE(check_joined_video(ends, plan, 25));
    ends.streams[0].frame_count = 100;  // a second of the tail lost
    auto lost = check_joined_video(ends, plan, 25);
    ASSERT_FALSE(lost);
    EXPECT_THAT(format_video_error(lost.error()), HasSubstr("拼接后的视频有 100 帧"));
}

// Each result carries a margin of three seconds. The head is the split 4.0 + 3 = 7.0, the tail
// starts at 20.0 - 3 = 17.0, and the gap is the longest stretch between key frames, from 5.5 to
// 13.5, plus 3 = 11.0.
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
    // The sound starts at 9.5 - 1.5 = 8.0, past the split, so the head grows to 8.0 + 3 = 11.0.
    // The last key at 3.5 is 18 s from the end at 21.5, which gives a gap of 18 + 3 = 21.0.
    reading = self_check_reading(plan, {1.5, 3.5}, source);
    EXPECT_DOUBLE_EQ(reading.head_seconds, 11.0);
    EXPECT_DOUBLE_EQ(reading.gap, 21.0);
}

TEST(SelfCheck, OutputMustMatchTheSourcesVideoAndAudio) {
    // The source starts at 1.5 and the outputs near 0, so the comparison has to work on times
    // relative to each file rather than on raw timestamps.
    const PacketListing source = media(25, 1.5, 125, 1.5, 6.5, 1.5);
    EXPECT_TRUE(check_output_against_source(media(25, 0, 125, 0, 5.0, 0), source, 25));
    EXPECT_TRUE(check_output_against_source(media(25, 0.02, 125, 0.02, 5.02, 0), source, 25));  // whole file shifted
    EXPECT_FALSE(check_output_against_source(media(25, 0, 150, 0, 5.0, 0), source, 25));        // a second too long
    EXPECT_FALSE(check_output_against_source(media(25, 0, 125, 0.5, 5.0, 0), source, 25));      // audio late
    EXPECT_FALSE(check_output_against_source(media(25, 0, 125, 0, 3.0, 0), source, 25));        // audio cut short
    PacketListing no_audio = media(25, 0, 125, 0, 0, 0);
    // The helper adds the sound stream last, so removing the last entry removes the sound. A sound
    // missing from the output is an error only if the source has one.
    no_audio.streams.pop_back();
    EXPECT_FALSE(check_output_against_source(no_audio, source, 25));
    PacketListing silent_source = source;
    // Only the stream entry goes, while the source's sound packets stay in the listing. Whether
    // sound is expected is thus decided by the list of streams.
    silent_source.streams.pop_back();
    EXPECT_TRUE(check_output_against_source(no_audio, silent_source, 25));
    PacketListing backwards = media(25, 0, 125, 0, 5.0, 0);
    // Packets 10 and 11 are both video. Swapping their decoding times makes 0.44 come before 0.40,
    // and decoding times must not run backwards within a stream.
    std::swap(backwards.packets[10].dts, backwards.packets[11].dts);
    EXPECT_FALSE(check_output_against_source(backwards, source, 25));
}

// FFprobe writes times as strings, so a number, an absent field and the text "N/A" must be told
// apart. The last two become empty optionals and not zero, which would pass for a real start.
TEST(PacketListing, ReadsFfprobesJson) {
    auto listing = parse_packet_listing(R"({"packets":[
        {"stream_index":0,"pts_time":"1.500000","duration_time":"0.040000","flags":"K_"},
        {"stream_index":1,"pts_time":"1.479000","dts_time":"1.479000","flags":"KD"}],
      "streams":[{"index":0,"codec_type":"video","start_time":"1.500000","side_data_list":[{"rotation":-90}]},
                 {"index":1,"codec_type":"audio","start_time":"N/A"}],
      "format":{"format_name":"mpegts","start_time":"1.479000"}})");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->format_name, "mpegts");
    EXPECT_DOUBLE_EQ(listing->origin(), 1.479);
    // The audio's start is unknown: a run reading it alone counts from the container's start.
    EXPECT_DOUBLE_EQ(listing->origin_when_reading({0}), 1.5);
    EXPECT_DOUBLE_EQ(listing->origin_when_reading({1}), 1.479);
    ASSERT_EQ(listing->packets.size(), 2u);
    EXPECT_TRUE(listing->packets[0].key);
    EXPECT_FALSE(listing->packets[0].dts);
    // The rotation is stored as FFprobe reports it, sign included; turning it into a quarter turn
    // is left to quarter_turn.
    EXPECT_EQ(listing->first_stream("video")->rotation, -90.0);
    EXPECT_FALSE(listing->first_stream("audio")->start_time);
    EXPECT_FALSE(parse_packet_listing("not json"));
}

// Angles are brought into 0 to 270, so -90 gives 270 and 450 gives 90, and a small deviation such
// as 89.9999 still counts as 90. No rotation is the turn 0, whereas 45, -30 and NaN give an empty
// result, meaning that no quarter turn fits.
TEST(DisplayRotation, QuarterTurnsAsFfprobeWritesThem) {
    struct Case {
        std::optional<double> degrees;
        std::optional<int> turn;
    };
    const Case cases[] = {{std::nullopt, 0}, {0.0, 0},     {90.0, 90},   {-90.0, 270},          {270.0, 270},
                          {180.0, 180},      {-180.0, 180}, {450.0, 90},  {89.9999, 90},        {45.0, std::nullopt},
                          {-30.0, std::nullopt}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(quarter_turn(c.degrees), c.turn) << c.degrees.value_or(-1);
}

// The copied tail holds pictures as they are stored, before the player turns them, so the opening
// must have the same orientation to be joined to it. The graph's last label is renamed to vupright
// and a turning step is appended that ends in vout, which keeps the label the encoding run maps.
TEST(DisplayRotation, TheOpeningIsTurnedBackIntoTheStoredOrientation) {
    const std::string graph = "[0:v]scale=180:320[vimgraw];[vimgraw]trim=duration=2.000000[vout]";
    EXPECT_EQ(opening_in_stored_orientation(graph, 0), graph);
    EXPECT_EQ(opening_in_stored_orientation(graph, 90),
              "[0:v]scale=180:320[vimgraw];[vimgraw]trim=duration=2.000000[vupright];[vupright]transpose=clock[vout]");
    EXPECT_EQ(opening_in_stored_orientation(graph, 270),
              "[0:v]scale=180:320[vimgraw];[vimgraw]trim=duration=2.000000[vupright];[vupright]transpose=cclock[vout]");
    EXPECT_EQ(opening_in_stored_orientation(graph, 180),
              "[0:v]scale=180:320[vimgraw];[vimgraw]trim=duration=2.000000[vupright];[vupright]hflip,vflip[vout]");
}

TEST(DisplayRotation, TheFinalRunWritesTheRotationAsEachFfmpegKeepsIt) {
    using Rotation = std::optional<RotationArguments>;
    // An empty optional means that the rotation cannot be kept, while a present value with two
    // empty lists means that nothing needs to be written. The comparison must keep these apart, so
    // it looks at presence before contents.
    const auto same = [](const Rotation& got, const Rotation& want) {
        if (!got || !want) return got.has_value() == want.has_value();
        return got->input == want->input && got->output == want->output;
    };
    const RotationArguments option{{"-display_rotation:v:0", "90"}, {}};
    const RotationArguments tag{{}, {"-metadata:s:v:0", "rotate=90"}};
    // Without a rotation there is nothing to keep, so even an old FFmpeg and a transport stream
    // are accepted.
    EXPECT_TRUE(same(rotation_arguments(0, 5, "/o/a.ts"), RotationArguments{}));
    // The second argument is FFmpeg's major version. From 7 on an input option sets the rotation
    // for MP4, MOV and Matroska; versions 5 and 6 fall back to the rotate tag, which is used for
    // the MP4 family only. The remaining combinations, among them a .ts file or a name without an
    // extension, give an empty result.
    EXPECT_TRUE(same(rotation_arguments(90, 7, "/o/a.mp4"), option));
    EXPECT_TRUE(same(rotation_arguments(90, 7, "/o/a.MKV"), option));
    EXPECT_TRUE(same(rotation_arguments(90, 8, "/o/a.mov"), option));
    EXPECT_TRUE(same(rotation_arguments(90, 5, "/o/a.mp4"), tag));
    EXPECT_TRUE(same(rotation_arguments(90, 6, "/o/a.M4V"), tag));
    EXPECT_TRUE(same(rotation_arguments(270, 5, "/o/a.mov"), RotationArguments{{}, {"-metadata:s:v:0", "rotate=270"}}));
    EXPECT_TRUE(same(rotation_arguments(90, 5, "/o/a.mkv"), std::nullopt));
    EXPECT_TRUE(same(rotation_arguments(90, 7, "/o/a.ts"), std::nullopt));
    EXPECT_TRUE(same(rotation_arguments(180, 7, "/o/a"), std::nullopt));

    PacketListing mp4_source;
    mp4_source.format_name = "mov,mp4,m4a,3gp,3g2,mj2";
    mp4_source.format_start = 0;
    using Arguments = std::vector<std::string>;
    // The display rotation is an input option, so it must stand directly before the -i of the
    // concat list; placed later it would apply to the original file. The metadata tag in the next
    // call belongs to the output and follows the video codec instead.
    EXPECT_EQ(smart_copy_mux_arguments("/t/list.txt", "/m/clip.mp4", AudioStrategy::Copy, VideoCodecInfo{"h264"}, "/m/out.mkv",
                                       "/m/.o.mkv", mp4_source, option),
              (Arguments{"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-display_rotation:v:0", "90", "-i",
                         "/t/list.txt", "-i", "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-c:a",
                         "copy", "/m/.o.mkv"}));
    EXPECT_EQ(smart_copy_mux_arguments("/t/list.txt", "/m/clip.mp4", AudioStrategy::Copy, VideoCodecInfo{"h264"}, "/m/out.mp4",
                                       "/m/.o.mp4", mp4_source, tag),
              (Arguments{"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-i", "/t/list.txt", "-i",
                         "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-metadata:s:v:0", "rotate=90",
                         "-c:a", "copy", "/m/.o.mp4"}));
    EXPECT_EQ(rotation_not_kept_text(90, "/o/a.mkv"),
              "smart_copy 需要 FFmpeg 7 或更新版本才能在 MKV 文件中保留视频的旋转信息（旋转 90 度）；请改用完整重编码或输出 MP4");
}

TEST(SelfCheck, TheOutputMustShowTheSourcesRotation) {
    PacketListing source;
    source.format_start = 0;
    source.streams = {StreamEntry{0, "video", 0.0, std::nullopt}};
    for (int i = 0; i < 50; ++i) source.packets.push_back(PacketEntry{0, i / 25.0, i / 25.0, 0.04, i % 25 == 0});
    source.streams[0].rotation = -90;
    PacketListing output = source;
    // The source says -90 and the output 270, which are the same quarter turn, so the comparison
    // has to normalise both first.
    output.streams[0].rotation = 270;
    EXPECT_TRUE(check_output_against_source(output, source, 25));
    // A missing rotation counts as 0 degrees, which is why the message speaks of 0 against 270
    // rather than of an absent value.
    output.streams[0].rotation = std::nullopt;
    const auto lost = check_output_against_source(output, source, 25);
    ASSERT_FALSE(lost);
    EXPECT_THAT(format_video_error(lost.error()), ::testing::HasSubstr("输出视频旋转 0 度，源视频旋转 270 度"));
}

}  // namespace
}  // namespace orvane::video
