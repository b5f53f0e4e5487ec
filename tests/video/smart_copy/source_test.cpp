// Smart copy's key-frame times from its source's packet listing.
#include "video/smart_copy/source.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace orvane::video {
namespace {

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
    for (const auto& p : packets) l.packets.push_back(PacketEntry{p.stream, p.pts, p.pts, 0.04, p.key});
    EXPECT_EQ(keyframe_times(l), (std::vector<double>{0.0, 2.0, 4.0}));
    EXPECT_TRUE(keyframe_times(PacketListing{}).empty());
}

}  // namespace
}  // namespace orvane::video
