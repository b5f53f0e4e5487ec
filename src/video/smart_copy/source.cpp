#include "video/smart_copy/source.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "platform/files/path_rules.h"
#include "platform/text/json_text.h"
#include "video/input_file.h"
#include "video/smart_copy/plan.h"
#include "video/smart_copy/self_check.h"
#include "video/tool_choice.h"
#include "video/tool_run.h"
#include "video/video_probe.h"

namespace orvane::video {

namespace {

constexpr const char* kSourceEntries =
    "format=format_name,start_time,duration:"
    "stream=index,codec_type,codec_name,profile,level,pix_fmt,color_range,color_space,color_transfer,"
    "color_primaries,field_order,"
    "width,height,r_frame_rate,start_time,duration,time_base,nb_frames:stream_side_data=rotation:"
    "packet=stream_index,pts_time,dts_time,duration_time,flags";
constexpr const char* kPacketEntries = "packet=stream_index,pts_time,dts_time,duration_time,flags";

// The head reaches this far past the cover: the first key frame after it lies within a few
// seconds in any camera's or encoder's output; a longer interval is read whole.
constexpr double kHeadBeyondCover = 12.0;
// The tail's reading starts this long before the file's end: the self-check reads the output's
// last kSelfCheckMargin seconds from the key frame at or before them, which must lie in it.
constexpr double kTailSeconds = 10.0;
// A key frame's leading pictures (an open GOP) follow it within a few packets: the head must run
// on this far past the split's key frame to show there are none.
constexpr double kLeadingPictureReach = 1.0;

std::vector<const PacketEntry*> packets_of(const PacketListing& listing, const StreamEntry* stream) {
    std::vector<const PacketEntry*> found;
    if (stream == nullptr) return found;
    for (const PacketEntry& packet : listing.packets)
        if (packet.stream_index == stream->index) found.push_back(&packet);
    return found;
}

std::optional<double> latest_time(const std::vector<const PacketEntry*>& packets) {
    std::optional<double> latest;
    for (const PacketEntry* packet : packets) {
        const std::optional<double> time = packet->pts ? packet->pts : packet->dts;
        if (time && (!latest || *time > *latest)) latest = time;
    }
    return latest;
}

// Whether the head's reading ran to the file's end: the container says the file is shorter than
// the reach, and no listed packet comes near the reach (where ffprobe would have stopped).
bool ended_within(const PacketListing& head, double reach) {
    constexpr double kMargin = 3.0;
    if (!head.format_duration || *head.format_duration > reach - kMargin || head.packets.empty()) return false;
    const PacketEntry& first = head.packets.front();
    const std::optional<double> start = first.pts ? first.pts : first.dts;
    if (!start) return false;
    for (const PacketEntry& packet : head.packets) {
        const std::optional<double> time = packet.pts ? packet.pts : packet.dts;
        if (time && *time >= *start + reach - kMargin) return false;
    }
    return true;
}

double tail_reading_start(const PacketListing& listing) {
    return listing.origin() + listing.format_duration.value_or(0.0) - kTailSeconds;
}

// Whether the head holds what the split needs, so that the rest can be read at the file's end
// while the opening encodes: an MP4 or MOV file, the split's key frame with the pictures after it,
// each checked stream's first packet, and a file long enough that its last seconds lie past the
// head. Marks the listing as read up to the head's end.
bool head_suffices(ListingWithTheRest& head, const std::string& video_path, double cover) {
    PacketListing& listing = head.listing;
    if (!is_mp4_family(listing) || !listing.format_duration) return false;
    const StreamEntry* audio = listing.first_stream("audio");
    const std::optional<double> head_end = latest_time(packets_of(listing, listing.first_stream("video")));
    if (!head_end || (audio != nullptr && packets_of(listing, audio).empty())) return false;

    const VideoResult<VideoMetadata> metadata = read_video_metadata(head.without_packets, video_path);
    if (!metadata) return false;
    const VideoResult<SplitPlan> plan = plan_split(keyframe_times(listing), listing, cover, metadata->fps);
    if (!plan || plan->tail_frames == 0 || plan->key_time + kLeadingPictureReach > *head_end) return false;
    if (tail_reading_start(listing) < *head_end + kLeadingPictureReach) return false;
    listing.unread = UnreadStretch{*head_end, std::numeric_limits<double>::infinity()};
    return true;
}

// The tail's packets, when with the head they hold what the self-check needs: each checked
// stream's last packets, and the key frame its reading of the picture's last seconds lands on.
std::optional<PacketListing> read_the_tail(const std::string& ffprobe, const std::string& video_path,
                                           const PacketListing& head) {
    const double head_end = head.unread->from;
    const VideoResult<std::string> answer =
        capture_tool_output(ffprobe, smart_copy_tail_listing_arguments(video_path, tail_reading_start(head)));
    if (!answer) return std::nullopt;
    VideoResult<PacketListing> tail = parse_packet_listing(*answer);
    if (!tail) return std::nullopt;
    tail->streams = head.streams;
    const StreamEntry* audio = head.first_stream("audio");
    const std::vector<const PacketEntry*> tail_video = packets_of(*tail, head.first_stream("video"));
    if (tail_video.empty() || !tail_video.front()->key || (audio != nullptr && packets_of(*tail, audio).empty()))
        return std::nullopt;
    const PacketEntry& first = *tail_video.front();
    const std::optional<double> first_time = first.pts ? first.pts : first.dts;
    const std::optional<double> picture_end = latest_time(tail_video);
    // The two readings must not meet (a packet listed twice), and the self-check's seek for the
    // picture's last seconds must land inside the tail.
    if (!first_time || !picture_end || *first_time <= head_end + kLeadingPictureReach ||
        *first_time > *picture_end - kSelfCheckMargin - kLeadingPictureReach)
        return std::nullopt;
    // Nor may any other stream's: a sound that ended within the head shows its last packet again
    // where the seek leaves it.
    for (const StreamEntry& stream : head.streams) {
        const std::vector<const PacketEntry*> before = packets_of(head, &stream);
        const std::vector<const PacketEntry*> after = packets_of(*tail, &stream);
        if (before.empty() || after.empty()) continue;
        const std::optional<double> last = before.back()->dts ? before.back()->dts : before.back()->pts;
        const std::optional<double> next = after.front()->dts ? after.front()->dts : after.front()->pts;
        if (!last || !next || *next <= *last) return std::nullopt;
    }
    return std::move(*tail);
}

}  // namespace

std::vector<std::string> smart_copy_source_arguments(const std::string& video_path) {
    return {"-v", "error", "-show_entries", kSourceEntries, "-of", "json", platform::ffmpeg_path_arg(video_path)};
}

std::vector<std::string> smart_copy_head_arguments(const std::string& video_path, double seconds) {
    return {"-v", "error", "-read_intervals", fmt::format("%+{:.6f}", seconds), "-show_entries", kSourceEntries,
            "-of", "json", platform::ffmpeg_path_arg(video_path)};
}

namespace {

VideoResult<ListingWithTheRest> read_whole_source(const std::string& ffprobe, const std::string& video_path) {
    const VideoResult<std::string> answer = capture_tool_output(ffprobe, smart_copy_source_arguments(video_path));
    if (!answer) return std::unexpected(answer.error());
    return parse_packet_listing_with_the_rest(*answer);
}

}  // namespace

std::vector<std::string> smart_copy_tail_listing_arguments(const std::string& video_path, double from) {
    // A far end: FFmpeg 7's ffprobe lists nothing of a last interval left open.
    return {"-v", "error", "-read_intervals", fmt::format("{:.6f}%+1000000000", from), "-show_entries",
            kPacketEntries, "-of", "json", platform::ffmpeg_path_arg(video_path)};
}

VideoResult<ListingWithTheRest> read_smart_copy_source(const MediaTools& tools, const std::string& video_path,
                                                       double cover) {
    // As the video probe: the tool first, then the file's metadata (links followed).
    const VideoResult<std::string>& ffprobe = tools.ffprobe;
    if (!ffprobe) return std::unexpected(ffprobe.error());
    if (auto readable = check_input_file(video_path); !readable) return std::unexpected(readable.error());
    const double head_seconds = std::max(cover, 0.0) + kHeadBeyondCover;
    const VideoResult<std::string> head_answer =
        capture_tool_output(*ffprobe, smart_copy_head_arguments(video_path, head_seconds));
    if (!head_answer) return std::unexpected(head_answer.error());
    VideoResult<ListingWithTheRest> head = parse_packet_listing_with_the_rest(*head_answer);
    if (!head) return std::unexpected(head.error());
    if (ended_within(head->listing, head_seconds) || head_suffices(*head, video_path, cover)) return std::move(*head);
    return read_whole_source(*ffprobe, video_path);
}

VideoResult<void> complete_smart_copy_source(const std::string& ffprobe, const std::string& video_path,
                                             ListingWithTheRest& source) {
    PacketListing& listing = source.listing;
    if (!listing.unread || std::isfinite(listing.unread->to)) return {};
    if (std::optional<PacketListing> tail = read_the_tail(ffprobe, video_path, listing)) {
        const PacketEntry& first = *packets_of(*tail, listing.first_stream("video")).front();
        listing.unread->to = first.pts ? *first.pts : *first.dts;
        listing.packets.insert(listing.packets.end(), tail->packets.begin(), tail->packets.end());
        return {};
    }
    VideoResult<ListingWithTheRest> whole = read_whole_source(ffprobe, video_path);
    if (!whole) return std::unexpected(whole.error());
    source = std::move(*whole);
    return {};
}

std::vector<std::string> video_packet_count_arguments(const std::string& video_path) {
    return {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries", "stream=nb_read_packets",
            "-of", "json", platform::ffmpeg_path_arg(video_path)};
}

VideoResult<std::size_t> count_video_packets(const std::string& ffprobe, const std::string& video_path) {
    const VideoResult<std::string> answer = capture_tool_output(ffprobe, video_packet_count_arguments(video_path));
    if (!answer) return std::unexpected(answer.error());
    const auto malformed = [](const std::string& what) { return VideoError::json(JsonReadError{what, 1, 0}); };
    const std::expected<Json, std::string> root = platform::read_json(*answer);
    if (!root) return std::unexpected(malformed(root.error()));
    const Json* streams = root->is_object() && root->contains("streams") ? &(*root)["streams"] : nullptr;
    if (streams == nullptr || !streams->is_array() || streams->empty() || !(*streams)[0].is_object())
        return std::unexpected(malformed("packet count lists no video stream"));
    const Json& stream = (*streams)[0];
    const auto count = stream.find("nb_read_packets");
    std::size_t value = 0;
    if (count == stream.end() || !count->is_string()) return std::unexpected(malformed("packet count is missing"));
    const std::string& text = count->get_ref<const std::string&>();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::unexpected(malformed("packet count is not a number"));
    return value;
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
