// The packet listing against the real FFmpeg: where a run that reads only some of a file's streams
// counts that file's timestamps from.
#include "video/packet_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/process/child_process.h"
#include "support/media_fixtures.h"
#include "video/tool_choice.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;

std::string tool(const char* name) {
    auto found = find_tool_in(name, std::nullopt, std::getenv("PATH") ? std::getenv("PATH") : "");
    if (!found) throw std::runtime_error(format_video_error(found.error()));
    return *found;
}

// Where FFmpeg counts `file` from in a run that copies only its stream `specifier`: the first
// packet's time as the file gives it, less the time the run gives it.
double ffmpeg_origin(const fs::path& file, const PacketListing& listing, const std::string& specifier, int index) {
    auto outcome = platform::run_child(tool("ffmpeg"), {"-v", "error", "-i", file.string(), "-map", specifier, "-c",
                                                        "copy", "-avoid_negative_ts", "disabled", "-f", "framecrc", "-"});
    if (!outcome || !outcome->succeeded()) throw std::runtime_error("framecrc failed for " + file.string());
    // "#tb 0: 1/90000", then "0, dts, pts, duration, size, crc" per packet.
    double tick = 0;
    std::optional<double> run_time;
    std::istringstream lines(outcome->standard_output);
    for (std::string line; std::getline(lines, line) && !run_time;) {
        if (line.starts_with("#tb 0: ")) {
            const std::string base = line.substr(7);
            tick = std::stod(base.substr(0, base.find('/'))) / std::stod(base.substr(base.find('/') + 1));
        } else if (!line.empty() && line[0] != '#') {
            std::istringstream fields(line);
            std::string stream, dts, pts;
            std::getline(fields, stream, ',');
            std::getline(fields, dts, ',');
            std::getline(fields, pts, ',');
            run_time = std::stod(pts) * tick;
        }
    }
    if (!run_time) throw std::runtime_error("framecrc listed no packet for " + file.string());
    for (const PacketEntry& packet : listing.packets)
        if (packet.stream_index == index && packet.pts) return *packet.pts - *run_time;
    throw std::runtime_error("the listing has no packet of that stream");
}

TEST(OriginWhenReading, IsWhereFfmpegCountsARunThatReadsOneStreamFrom) {
    struct Case {
        const char* file;
        std::vector<std::string> muxer;
    };
    // Transport and program streams move their start to the stream a run reads; the others do not.
    const Case cases[] = {
        {"clip.mp4", {}},
        {"clip.mkv", {}},
        {"clip.flv", {}},
        {"clip.ts", {}},
        {"clip.m2ts", {"-mpegts_m2ts_mode", "1"}},
        {"clip.mpg", {"-c:a", "mp2"}},
    };
    for (const Case& c : cases) {
        for (const double sound_delay : {-0.3, 0.3}) {
            SCOPED_TRACE(testing::Message() << c.file << (sound_delay < 0 ? ", sound first" : ", picture first"));
            test::TempDir dir;
            const fs::path file = dir / c.file;
            test::make_sync_clip(file, {.seconds = 1.5, .fps = 30, .gop = 30, .sound_delay = sound_delay}, c.muxer);
            auto listing = probe_packets(tool("ffprobe"), file.string());
            ASSERT_TRUE(listing) << format_video_error(listing.error());
            const StreamEntry* video = listing->first_stream("video");
            const StreamEntry* audio = listing->first_stream("audio");
            ASSERT_TRUE(video && audio);
            EXPECT_NEAR(listing->origin_when_reading({video->index}), ffmpeg_origin(file, *listing, "0:v:0", video->index),
                        0.001);
            EXPECT_NEAR(listing->origin_when_reading({audio->index}), ffmpeg_origin(file, *listing, "0:a:0", audio->index),
                        0.001);
            // Reading both, every container counts from its own start.
            EXPECT_DOUBLE_EQ(listing->origin_when_reading({video->index, audio->index}), listing->origin());
        }
    }
}

// The ends listing holds the opening and the file's last packets, on every FFmpeg: the second
// interval reaches the end of the file.
TEST(PacketsAtEnds, ListTheOpeningAndTheFilesLastPackets) {
    test::TempDir dir;
    const fs::path file = dir / "clip.mp4";
    test::make_sync_clip(file, {.seconds = 12, .fps = 30, .gop = 30, .sound_delay = 0.2});
    const auto whole = probe_packets(tool("ffprobe"), file.string());
    ASSERT_TRUE(whole) << format_video_error(whole.error());
    const auto ends = probe_packets_at_ends(tool("ffprobe"), file.string(), 2.0, 9.0, 1.0);
    ASSERT_TRUE(ends) << format_video_error(ends.error());
    ASSERT_LT(ends->packets.size(), whole->packets.size() * 3 / 4);
    for (const char* type : {"video", "audio"}) {
        SCOPED_TRACE(type);
        const auto a = stream_span(*ends, type, 1.0 / 30), b = stream_span(*whole, type, 1.0 / 30);
        ASSERT_TRUE(a && b);
        EXPECT_DOUBLE_EQ(a->start, b->start);
        EXPECT_DOUBLE_EQ(a->end, b->end);
    }
}

}  // namespace
}  // namespace orvane::video
