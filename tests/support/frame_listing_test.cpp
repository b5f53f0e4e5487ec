// The tests' key-frame yardstick: its listing read strictly (the engine's reader and messages),
// and the times it gives.
#include "support/frame_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::test {
namespace {

TEST(FramesOutputRecord, FramesAreOptional) {
    auto empty = parse_frames_output("{}");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->frames);
    auto null_frames = parse_frames_output(R"({"frames":null})");
    ASSERT_TRUE(null_frames);
    EXPECT_FALSE(null_frames->frames);

    // Real ffprobe 5.1 key-frame answers carry side data on frames.
    auto frames = parse_frames_output(R"({"frames":[
        {"best_effort_timestamp_time":"0.000000","side_data_list":[{"side_data_type":"H.26[45] User Data Unregistered SEI message"}]},
        {"best_effort_timestamp_time":"2.000000"},
        {}
    ]})");
    ASSERT_TRUE(frames);
    ASSERT_TRUE(frames->frames);
    ASSERT_EQ(frames->frames->size(), 3u);
    EXPECT_EQ((*frames->frames)[0].best_effort_timestamp_time, "0.000000");
    EXPECT_EQ((*frames->frames)[1].best_effort_timestamp_time, "2.000000");
    EXPECT_FALSE((*frames->frames)[2].best_effort_timestamp_time);

    auto bad = parse_frames_output(R"({"frames":[{"best_effort_timestamp_time":2.0}]})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().description, "invalid type: floating point `2.0`, expected a string");
    auto wrong = parse_frames_output(R"({"frames":[1]})");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().description, "invalid type: integer `1`, expected struct FrameItem");
}

TEST(FramesOutputRecord, ManyFramesHaveNoBound) {
    std::string text = R"({"frames":[)";
    const int count = 20000;
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::string(R"({"best_effort_timestamp_time":")") + std::to_string(i) + "\"}";
    text += "]}";
    auto frames = parse_frames_output(text);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->frames->size(), static_cast<std::size_t>(count));
    EXPECT_EQ(frames->frames->back().best_effort_timestamp_time, std::to_string(count - 1));
}

TEST(DecodedKeyframeTimes, KeepsParsableFiniteNonNegativeTimesSorted) {
    FramesOutput absent;
    EXPECT_TRUE(decoded_keyframe_times(absent).empty());

    FramesOutput frames;
    frames.frames = std::vector<FrameItem>{};
    for (const char* text : {"5.000000", "abc", "-1.0", " 1.0", "nan", "inf", "0", "2e0", "+3.5", ""})
        frames.frames->push_back(FrameItem{std::string(text)});
    frames.frames->push_back(FrameItem{std::nullopt});
    EXPECT_EQ(decoded_keyframe_times(frames), (std::vector<double>{0.0, 2.0, 3.5, 5.0}));
}

}  // namespace
}  // namespace orvane::test
