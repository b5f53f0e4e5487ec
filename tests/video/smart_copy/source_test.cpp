// Smart copy's reading of its source: the listing of its two ends where that suffices, measured
// against a listing of every packet; and the key-frame times it chooses from.
#include "video/smart_copy/source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/media_fixtures.h"
#include "video/smart_copy/plan.h"
#include "video/smart_copy/self_check.h"
#include "video/video_error.h"

namespace orvane::video {
namespace {

// Times are thinned in place and those kept stay exactly as they were, which is why plain equality
// will do.
TEST(DedupKeyframeTimes, DropsRunsCloserThanOneMicrosecond) {
    struct Case {
        std::vector<double> in;
        std::vector<double> out;
    };
    // Each time is measured against the last one kept, not against its neighbour: 2.0000006 is
    // dropped for lying 0.6 microseconds after 2.0, yet 2.0000012 stays, being 1.2 after it. A gap
    // of exactly one microsecond also stays.
    const Case cases[] = {
        {{}, {}},
        {{2.0}, {2.0}},
        {{2.0, 2.0000004}, {2.0}},
        {{2.0, 2.0000006, 2.0000012}, {2.0, 2.0000012}},
        {{1.0, 1.0, 1.0, 3.0}, {1.0, 3.0}},
        {{0.0, 0.000001, 0.5}, {0.0, 0.000001, 0.5}},
    };
    for (const Case& c : cases) {
        std::vector<double> times = c.in;
        dedup_keyframe_times(times);
        EXPECT_EQ(times, c.out);
    }
}

// Sorting has to come before the thinning, which compares only with the last time kept; the
// packets here arrive as 4.0, 0.0, 2.0.
TEST(KeyframeTimes, FromAListingTakeTheFirstVideoStreamsKeyPacketsSorted) {
    PacketListing l;
    // Audio comes first so that the video stream must be found by its type, not taken to be index
    // 0.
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
    // Of the key packets in stream 1, the negative, missing and infinite times are left out, and
    // 2.0000004 merges into 2.0, which leaves 0, 2 and 4.
    for (const auto& p : packets) l.packets.push_back(PacketEntry{p.stream, p.pts, p.pts, 0.04, p.key});
    EXPECT_EQ(keyframe_times(l), (std::vector<double>{0.0, 2.0, 4.0}));
    EXPECT_TRUE(keyframe_times(PacketListing{}).empty());
}

TEST(SmartCopySourceArguments, TheHeadTheTailAndTheCount) {
    using Arguments = std::vector<std::string>;
    const std::string entries =
        "format=format_name,start_time,duration:"
        "stream=index,codec_type,codec_name,profile,level,pix_fmt,color_range,color_space,color_transfer,"
        "color_primaries,field_order,width,height,r_frame_rate,start_time,duration,time_base,nb_frames:stream_side_data=rotation:"
        "packet=stream_index,pts_time,dts_time,duration_time,flags";
    EXPECT_EQ(smart_copy_source_arguments("/m/clip.mp4"),
              (Arguments{"-v", "error", "-show_entries", entries, "-of", "json", "/m/clip.mp4"}));
    // The interval has no start before the percent sign, so reading runs from the beginning for
    // 14.5 seconds. The ./ prefix keeps ffprobe from taking a file name with a leading dash for an
    // option.
    EXPECT_EQ(smart_copy_head_arguments("-clip.mp4", 14.5),
              (Arguments{"-v", "error", "-read_intervals", "%+14.500000", "-show_entries", entries, "-of", "json",
                         "./-clip.mp4"}));
    // The huge length simply means up to the end of the file. Only packets are asked for, as the
    // head's listing already holds the format and stream entries.
    EXPECT_EQ(smart_copy_tail_listing_arguments("/m/clip.mp4", 1190.25),
              (Arguments{"-v", "error", "-read_intervals", "1190.250000%+1000000000", "-show_entries",
                         "packet=stream_index,pts_time,dts_time,duration_time,flags", "-of", "json", "/m/clip.mp4"}));
    // Counting makes ffprobe go through the whole file but print one number, and only for the
    // first video stream.
    EXPECT_EQ(video_packet_count_arguments("/m/clip.mp4"),
              (Arguments{"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                         "stream=nb_read_packets", "-of", "json", "/m/clip.mp4"}));
}

// A source read at its ends gives the split, the tail's frame count (with the count of its
// packets), the picture's and the sound's spans and the self-check's reading that a listing of
// every packet gives. Sources whose ends cannot tell all that are listed whole.
TEST(ReadSmartCopySource, TheEndsGiveWhatTheWholeListingGives) {
    namespace fs = std::filesystem;
    struct Case {
        const char* file;
        double seconds;
        std::vector<std::string> args;
        bool head_alone;  // what the first reading gives
        bool at_the_ends;  // what the completed reading holds
    };
    // The cases vary what could upset a reading of the ends: B-frames make pts and dts differ,
    // 30000/1001 gives times that are not round, and -g 1000 lets key frames lie up to 40 seconds
    // apart at 25 fps.
    const Case cases[] = {
        {"long.mp4", 61, {"-bf", "2"}, true, true},
        {"long-ntsc.mov", 61, {"-r", "30000/1001", "-g", "30"}, true, true},
        {"short.mp4", 8, {}, false, false},
        {"long.mkv", 61, {}, false, false},
        // The sound's last packet lies within the head: the tail's seek would list it again.
        {"long-sound-ends-early.mp4", 61, {"-af", "atrim=end=12"}, true, false},
        // No key frame after the cover within the head's reach.
        {"long-one-key-frame.mp4", 61, {"-g", "1000"}, false, false},
    };
    test::TempDir temp;
    const double cover = 2.0;
    const std::string ffprobe = test::tool_on_path("ffprobe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = temp.path() / c.file;
        test::make_test_clip(file, c.seconds, 160, 120, c.args);
        VideoResult<ListingWithTheRest> read = read_smart_copy_source(choose_media_tools(), file.string(), cover);
        ASSERT_TRUE(read) << format_video_error(read.error());
        // The head alone until the rest is read.
        ASSERT_EQ(read->listing.unread.has_value(), c.head_alone);
        if (c.head_alone) {
            // Until the tail is read, the unread stretch has no known end.
            EXPECT_FALSE(std::isfinite(read->listing.unread->to));
        }
        // Completion changes the listing in place. It is also called on listings that are already
        // whole, and must succeed and leave them whole.
        const VideoResult<void> completed = complete_smart_copy_source(ffprobe, file.string(), *read);
        ASSERT_TRUE(completed) << format_video_error(completed.error());
        const VideoResult<PacketListing> whole = probe_packets(ffprobe, file.string());
        ASSERT_TRUE(whole);
        const PacketListing& listing = read->listing;
        // After completion an unread stretch means the hole between head and tail. The clip whose
        // sound ends early starts with a head alone but must end up without a hole, listed in
        // full.
        EXPECT_EQ(listing.unread.has_value(), c.at_the_ends);
        if (!c.at_the_ends) {
            EXPECT_EQ(listing.packets.size(), whole->packets.size());
            continue;
        }
        // Without this bound the comparisons below would pass just as well if the whole file had
        // been read.
        EXPECT_LT(listing.packets.size(), whole->packets.size() / 2);

        // The size check comes first because some cases have no extra arguments to index.
        const double fps = c.args.size() > 1 && c.args[1] == "30000/1001" ? 30000.0 / 1001.0 : 25.0;
        const VideoResult<SplitPlan> ends_plan = plan_split(keyframe_times(listing), listing, cover, fps);
        const VideoResult<SplitPlan> whole_plan = plan_split(keyframe_times(*whole), *whole, cover, fps);
        ASSERT_TRUE(ends_plan && whole_plan);
        // Exact equality is meant here: both plans work from the same times as ffprobe prints
        // them, so a difference points to other packets being chosen, not to rounding.
        EXPECT_EQ(ends_plan->split, whole_plan->split);
        EXPECT_EQ(ends_plan->key_time, whole_plan->key_time);
        EXPECT_EQ(ends_plan->packets_before_tail, whole_plan->packets_before_tail);
        EXPECT_EQ(ends_plan->tail_end, whole_plan->tail_end);
        const VideoResult<std::size_t> count = count_video_packets(ffprobe, file.string());
        ASSERT_TRUE(count) << format_video_error(count.error());
        // The ends cannot count the tail's frames themselves, since packets in the hole are not
        // listed. The total less those before the tail gives the number: with 1525 packets and 50
        // before the tail, 1475.
        EXPECT_EQ(*count - ends_plan->packets_before_tail, whole_plan->tail_frames);

        for (const char* type : {"video", "audio"}) {
            const auto ends_span = stream_span(listing, type, 1 / fps);
            const auto whole_span = stream_span(*whole, type, 1 / fps);
            ASSERT_TRUE(ends_span && whole_span) << type;
            EXPECT_EQ(ends_span->start, whole_span->start) << type;
            EXPECT_EQ(ends_span->end, whole_span->end) << type;
        }
        // The key frames inside the hole are missing from the first list, so the hole must not
        // pass for one long stretch between key frames. With a key frame at least every 30 frames
        // at 30000/1001, real stretches last about 1.001 seconds.
        const SelfCheckReading ends_reading = self_check_reading(*ends_plan, keyframe_times(listing), listing);
        const SelfCheckReading whole_reading = self_check_reading(*whole_plan, keyframe_times(*whole), *whole);
        EXPECT_EQ(ends_reading.head_seconds, whole_reading.head_seconds);
        EXPECT_EQ(ends_reading.tail_from, whole_reading.tail_from);
        EXPECT_EQ(ends_reading.gap, whole_reading.gap);
    }
}

}  // namespace
}  // namespace orvane::video
