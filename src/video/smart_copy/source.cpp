#include "video/smart_copy/source.h"

#include <algorithm>
#include <cmath>

#include "platform/files/path_rules.h"
#include "video/input_file.h"
#include "video/tool_choice.h"
#include "video/tool_run.h"

namespace orvane::video {

std::vector<std::string> smart_copy_source_arguments(const std::string& video_path) {
    return {
        "-v", "error", "-show_entries",
        "format=format_name,start_time,duration:"
        "stream=index,codec_type,codec_name,profile,level,pix_fmt,color_range,color_space,color_transfer,"
        "color_primaries,"
        "width,height,r_frame_rate,start_time:stream_side_data=rotation:"
        "packet=stream_index,pts_time,dts_time,duration_time,flags",
        "-of", "json", platform::ffmpeg_path_arg(video_path),
    };
}

VideoResult<ListingWithTheRest> read_smart_copy_source(const std::string& video_path) {
    // As the video probe: the tool first, then the file's metadata (links followed).
    const VideoResult<std::string> ffprobe = find_tool("ffprobe");
    if (!ffprobe) return std::unexpected(ffprobe.error());
    if (auto readable = check_input_file(video_path); !readable) return std::unexpected(readable.error());
    const VideoResult<std::string> answer = capture_tool_output(*ffprobe, smart_copy_source_arguments(video_path));
    if (!answer) return std::unexpected(answer.error());
    return parse_packet_listing_with_the_rest(*answer);
}

void dedup_keyframe_times(std::vector<double>& times) {
    if (times.empty()) return;
    std::size_t kept = 1;
    for (std::size_t i = 1; i < times.size(); ++i) {
        if (times[i] - times[kept - 1] >= 0.000001) times[kept++] = times[i];
    }
    times.resize(kept);
}

std::vector<double> keyframe_times(const PacketListing& listing) {
    std::vector<double> times;
    const StreamEntry* video = listing.first_stream("video");
    if (video == nullptr) return times;
    for (const PacketEntry& packet : listing.packets) {
        if (packet.stream_index != video->index || !packet.key || !packet.pts) continue;
        if (std::isfinite(*packet.pts) && *packet.pts >= 0) times.push_back(*packet.pts);
    }
    std::stable_sort(times.begin(), times.end());
    dedup_keyframe_times(times);
    return times;
}

}  // namespace orvane::video
