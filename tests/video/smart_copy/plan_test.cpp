// Smart copy's plan against made-up packet listings: the split and bridge, where the tail starts,
// open GOPs, transport streams, and the pictures a crossfade needs.
#include "video/smart_copy/plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orvane::video {
namespace {

// A listing of one video stream at `fps` without B-frames, key packets at `keys` (stream times).
PacketListing listing(double fps, double seconds, const std::vector<double>& keys, double start = 0.0) {
    PacketListing result;
    result.format_start = start;
    result.streams.push_back(StreamEntry{0, "video", start, std::nullopt});
    const int count = static_cast<int>(std::lround(seconds * fps));
    for (int i = 0; i < count; ++i) {
        const double t = start + i / fps;
        PacketEntry packet{0, t, t, 1.0 / fps, false};
        for (double key : keys)
            if (std::fabs(key - t) < 1e-6) packet.key = true;
        result.packets.push_back(packet);
    }
    return result;
}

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
        const PacketListing source = listing(c.fps, 10, c.keys);
        auto plan = plan_split(c.keys, source, c.cover, c.fps);
        ASSERT_TRUE(plan) << c.name << ": " << format_video_error(plan.error());
        EXPECT_NEAR(plan->split, c.split, 1e-9) << c.name;
        EXPECT_EQ(plan->needs_bridge, c.bridge) << c.name;
    }
}

TEST(PlanSplit, ToleratesAKeyFrameJustBeforeTheCover) {
    // 2.99995 lies within 0.0001 of the cover: it is the split, without a bridge.
    PacketListing source;
    source.format_start = 0;
    source.streams.push_back(StreamEntry{0, "video", 0.0, std::nullopt});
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
    EXPECT_NEAR(none->split, 10.0, 1e-9);
}

// The opening is encoded to the picture's end (the last frame's end), and no tail is copied.
void expect_opening_to_the_end(const VideoResult<SplitPlan>& plan, double picture_end) {
    ASSERT_TRUE(plan) << format_video_error(plan.error());
    EXPECT_EQ(plan->tail_frames, 0u);
    EXPECT_NEAR(plan->split, picture_end, 1e-9);
    EXPECT_NEAR(plan->tail_end, picture_end, 1e-9);
    EXPECT_TRUE(plan->needs_bridge);
}

TEST(PlanSplit, WithoutAKeyFrameAtOrAfterTheCoverTheOpeningRunsToTheEnd) {
    for (const std::vector<double>& keys : {std::vector<double>{}, std::vector<double>{0.0}, std::vector<double>{0, 1, 2}})
        expect_opening_to_the_end(plan_split(keys, listing(25, 6, {0, 1, 2}), 3.0, 25), 6.0);
    // Counted from the container's start.
    expect_opening_to_the_end(plan_split({1.5}, listing(25, 6, {1.5}, 1.5), 3.0, 25), 6.0);
}

TEST(PlanSplit, CountsFromTheContainerStart) {
    // Stream times start at 1.5: the key frame at 4.5 is 3.0 s into the file.
    const PacketListing source = listing(25, 6, {1.5, 2.5, 3.5, 4.5}, 1.5);
    auto plan = plan_split({1.5, 2.5, 3.5, 4.5}, source, 3.0, 25);
    ASSERT_TRUE(plan);
    EXPECT_NEAR(plan->split, 3.0, 1e-9);
    EXPECT_FALSE(plan->needs_bridge);
    EXPECT_NEAR(plan->tail_from, 3.0 - 0.0005, 1e-9);
    EXPECT_EQ(plan->tail_frames, 75u);
    EXPECT_NEAR(plan->tail_end, 6.0, 1e-9);
}

TEST(PlanSplit, TailStartsJustBeforeTheKeyFramesDecodingTime) {
    // With B-frames the key packet is decoded two frames before it is shown.
    PacketListing source = listing(25, 6, {0, 2});
    for (PacketEntry& packet : source.packets) *packet.dts -= 0.08;
    auto plan = plan_split({0, 2}, source, 2.0, 25);
    ASSERT_TRUE(plan);
    EXPECT_NEAR(plan->tail_from, 2.0 - 0.08 - 0.0005, 1e-9);
}

TEST(PlanSplit, SkipsOpenGopKeyFramesAndRunsToTheEndWhenNoneIsClean) {
    // Key frames at 2 and 3; the one at 2 has a leading picture (shown before it, decoded after).
    PacketListing source = listing(25, 6, {0, 2, 3});
    for (std::size_t i = 0; i + 1 < source.packets.size(); ++i) {
        if (source.packets[i].key && std::fabs(*source.packets[i].pts - 2.0) < 1e-6) {
            std::swap(source.packets[i].pts, source.packets[i + 1].pts);  // key shown at 2.04 ...
            source.packets[i].pts = 2.0;
            source.packets[i + 1].pts = 1.96;                              // ... and this one before it
        }
    }
    auto plan = plan_split({0, 2, 3}, source, 2.0, 25);
    ASSERT_TRUE(plan);
    EXPECT_NEAR(plan->split, 3.0, 1e-9);
    EXPECT_TRUE(plan->needs_bridge);

    expect_opening_to_the_end(plan_split({0, 2}, source, 2.0, 25), 6.0);

    // A listed key frame with no key packet at that time cannot be vetted either.
    expect_opening_to_the_end(plan_split({0, 2.5}, listing(25, 6, {0}), 2.0, 25), 6.0);
}

TEST(PlanSplit, CutsATransportStreamInTheTimeOfARunThatReadsItsPictureAlone) {
    // The sound starts at 1.0, the picture at 1.52: FFmpeg counts a picture-only run of a transport
    // stream from 1.52, of any other container from 1.0. The split stays in the container's time.
    PacketListing source = listing(25, 6, {1.52, 2.52, 3.52}, 1.52);
    source.format_start = 1.0;
    source.streams.push_back(StreamEntry{1, "audio", 1.0, std::nullopt});
    for (PacketEntry& packet : source.packets) *packet.dts -= 0.08;
    struct Case {
        const char* format;
        double shift;
    };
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
    source.streams[1].start_time = 1.6;
    source.format_start = 1.52;
    auto plan = plan_split({1.52, 2.52, 3.52}, source, 2.0, 25);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->source_shift, 0.0);
}

// The opening holds the whole frames that fit before the split, and its graph cuts where the
// first one left out starts: a picture 21 ms behind the container's start (Matroska behind an AAC
// sound's priming) keeps the source's count instead of gaining a frame.
TEST(PlanSplit, TheOpeningHoldsTheWholeFramesBeforeTheSplit) {
    struct Case {
        const char* name;
        double fps;
        double start;  // the picture's start in the container
        double cover;
        std::size_t intro_frames;
    };
    const Case cases[] = {
        {"split on the grid", 30, 0.0, 2.0, 60},
        {"picture 21 ms late", 30, 0.021, 2.0, 60},
        {"picture 21 ms late, 25 fps", 25, 0.021, 2.0, 50},
        {"picture 0.9 frame late", 30, 0.03, 2.0, 60},
        {"NTSC rate", 30000.0 / 1001.0, 0.0, 2.0, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketListing source = listing(c.fps, 6, {}, 0.0);
        for (PacketEntry& packet : source.packets) packet.pts = packet.dts = *packet.pts + c.start;
        source.streams[0].start_time = c.start;
        const double key = c.start + std::round(c.cover * c.fps) / c.fps;
        for (PacketEntry& packet : source.packets) packet.key = std::fabs(*packet.pts - key) < 1e-6;
        auto plan = plan_split({key}, source, c.cover, c.fps);
        ASSERT_TRUE(plan) << format_video_error(plan.error());
        EXPECT_NEAR(plan->split, key, 1e-9);
        EXPECT_EQ(plan->intro_frames, c.intro_frames);
        EXPECT_EQ(plan->intro_frames, plan->packets_before_tail);
        EXPECT_NEAR(plan->intro_end, static_cast<double>(c.intro_frames) / c.fps, 1e-9);
    }
}

// A listing of every packet shows where the picture ends, which a container that counts a longer
// sound (or keeps no length per stream) hides from the probe; a listing of the ends alone does not.
TEST(PlanSplit, RefusesACoverNotShorterThanTheListedPicture) {
    const PacketListing source = listing(25, 5, {0, 2, 4});
    for (const double cover : {5.0, 6.0}) {
        auto plan = plan_split({0, 2, 4}, source, cover, 25);
        ASSERT_FALSE(plan) << cover;
        EXPECT_EQ(format_video_error(plan.error()), "Invalid duration: cover_duration must be less than video duration");
    }
    EXPECT_TRUE(plan_split({0, 2, 4}, source, 4.99, 25));
    PacketListing head = listing(25, 5, {0, 2, 4});
    head.unread = UnreadStretch{5.0, 1e9};
    EXPECT_TRUE(plan_split({0, 2, 4}, head, 6.0, 25));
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

}  // namespace
}  // namespace orvane::video
