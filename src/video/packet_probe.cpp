/*
 * Runs ffprobe with JSON output and turns what it prints into a `PacketListing`, from which stream
 * starts, spans and the zero point of time are worked out. Each probe builds an argument list,
 * runs the tool and passes the text to `parse_packet_listing`; they differ in the fields and
 * packets they ask for, and a field that was not asked for stays empty in the listing. A reading
 * of a file's two ends is split into a start and a finish, and falls back to a full reading when
 * the partial one fails or lacks the picture's frame count. Times stay in the file's own clock
 * until a caller subtracts `origin`.
 */
#include "video/packet_probe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/text/json_text.h"
#include "platform/files/path_rules.h"
#include "video/tool_run.h"

namespace orvane::video {

using platform::ffmpeg_path_arg;

namespace {

// ffprobe writes times as decimal texts and leaves out what it does not know ("N/A").
std::optional<double> time_field(const Json& object, const char* key) {
    // A time counts only when the whole text is a number: "1.400000" gives 1.4, while "N/A",
    // "1.4s", an empty text or a JSON number gives nothing. An unknown time therefore stays apart
    // from a real 0.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

VideoError malformed(const std::string& what) {
    return VideoError::json(JsonReadError{what, 1, 0});
}

}  // namespace

// The first match in the listing's order, or null when no stream has that type. The pointer leads
// into `streams`, so it must not outlive the listing or a change to that vector.
const StreamEntry* PacketListing::first_stream(std::string_view codec_type) const {
    for (const StreamEntry& stream : streams)
        if (stream.codec_type == codec_type) return &stream;
    return nullptr;
}

// A substring test, because ffprobe gives this demuxer's name as a comma-separated list; a listing
// without a name counts as not MP4.
bool is_mp4_family(const PacketListing& listing) {
    return listing.format_name && listing.format_name->find("mp4") != std::string::npos;
}

double PacketListing::origin() const {
    if (format_start) return *format_start;
    double earliest = std::numeric_limits<double>::infinity();
    for (const StreamEntry& stream : streams)
        if (stream.start_time) earliest = std::min(earliest, *stream.start_time);
    return std::isfinite(earliest) ? earliest : 0.0;
}

// Example for a transport stream starting at 1.4 with video (0) at 1.48 and audio (1) at 1.4:
// reading only stream 0 gives 1.48, reading both gives 1.4. A listing without a format name takes
// the plain origin.
double PacketListing::origin_when_reading(const std::vector<int>& stream_indices) const {
    const double start = origin();
    // The demuxers that FFmpeg marks as having timestamp discontinuities and that hold H.264 or
    // HEVC in a file: MPEG transport streams (TS, M2TS) and program streams.
    if (format_name != "mpegts" && format_name != "mpeg") return start;
    double earliest = std::numeric_limits<double>::infinity();
    for (const StreamEntry& stream : streams) {
        const bool read = std::find(stream_indices.begin(), stream_indices.end(), stream.index) != stream_indices.end();
        if (read && stream.start_time) earliest = std::min(earliest, *stream.start_time);
    }
    // The start only moves later. Infinity means that no stream being read has a known start, and
    // then the container's origin stands.
    return std::isfinite(earliest) && earliest > start ? earliest : start;
}

namespace {

// Text that is not JSON and JSON whose root is no object both end as the same kind of error, so
// the code after this can look up keys without checking the root again.
VideoResult<Json> parse_listing_root(std::string_view json) {
    auto read = platform::read_json(json);
    if (!read) return std::unexpected(malformed(read.error()));
    Json root = std::move(*read);
    if (!root.is_object()) return std::unexpected(malformed("packet listing is not an object"));
    return root;
}

// A missing section, or one of the wrong type, leaves its part of the listing empty instead of
// failing, since each probe asks for different sections. Entries that are not objects are skipped.
PacketListing listing_from_root(const Json& root) {
    PacketListing listing;
    if (auto format = root.find("format"); format != root.end() && format->is_object()) {
        listing.format_start = time_field(*format, "start_time");
        listing.format_duration = time_field(*format, "duration");
        if (auto name = format->find("format_name"); name != format->end() && name->is_string())
            listing.format_name = name->get<std::string>();
    }
    if (auto streams = root.find("streams"); streams != root.end() && streams->is_array()) {
        for (const Json& item : *streams) {
            if (!item.is_object()) continue;
            StreamEntry stream;
            stream.index = item.value("index", 0);
            stream.codec_type = item.value("codec_type", std::string());
            stream.start_time = time_field(item, "start_time");
            if (auto rate = item.find("sample_rate"); rate != item.end() && rate->is_string())
                stream.sample_rate = rate->get<std::string>();
            if (auto base = item.find("time_base"); base != item.end() && base->is_string())
                stream.time_base = base->get<std::string>();
            // The count arrives as text and must be digits to the end; otherwise it stays unset,
            // which `PendingEndsListing::finish` takes as a reason to read every packet.
            if (auto frames = item.find("nb_frames"); frames != item.end() && frames->is_string()) {
                const std::string& text = frames->get_ref<const std::string&>();
                std::size_t count = 0;
                const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
                if (error == std::errc() && end == text.data() + text.size()) stream.frame_count = count;
            }
            if (auto channels = item.find("channels"); channels != item.end() && channels->is_number_integer())
                stream.channels = channels->get<int>();
            // The disposition is a number, where anything but 0 means set.
            if (auto disposition = item.find("disposition"); disposition != item.end() && disposition->is_object()) {
                stream.default_disposition = disposition->value("default", 0) != 0;
            }
            // Side data of other kinds has no rotation and is passed over; if several entries
            // carry one, the last wins.
            if (auto side = item.find("side_data_list"); side != item.end() && side->is_array()) {
                for (const Json& entry : *side) {
                    if (!entry.is_object()) continue;
                    if (auto rotation = entry.find("rotation"); rotation != entry.end() && rotation->is_number())
                        stream.rotation = rotation->get<double>();
                }
            }
            listing.streams.push_back(std::move(stream));
        }
    }
    // Packets keep the order ffprobe printed them in, which `stream_span` relies on to judge
    // whether decoding times rise.
    if (auto packets = root.find("packets"); packets != root.end() && packets->is_array()) {
        listing.packets.reserve(packets->size());
        for (const Json& item : *packets) {
            if (!item.is_object()) continue;
            PacketEntry packet;
            packet.stream_index = item.value("stream_index", 0);
            packet.pts = time_field(item, "pts_time");
            packet.dts = time_field(item, "dts_time");
            packet.duration = time_field(item, "duration_time");
            // The flags are a short text such as "K__", so a "K" anywhere in it marks a key
            // packet.
            const std::string flags = item.value("flags", std::string());
            packet.key = flags.find('K') != std::string::npos;
            listing.packets.push_back(packet);
        }
    }
    return listing;
}

}  // namespace

VideoResult<PacketListing> parse_packet_listing(std::string_view json) {
    VideoResult<Json> root = parse_listing_root(json);
    if (!root) return std::unexpected(root.error());
    return listing_from_root(*root);
}

VideoResult<ListingWithTheRest> parse_packet_listing_with_the_rest(std::string_view json) {
    VideoResult<Json> root = parse_listing_root(json);
    if (!root) return std::unexpected(root.error());
    // The listing has to be built before the packets are erased from the root. It holds its own
    // copies, so erasing them afterwards does not touch it.
    ListingWithTheRest parsed{listing_from_root(*root), {}};
    root->erase("packets");
    parsed.without_packets = platform::compact_json(*root);
    return parsed;
}

namespace {

// The frame count is not requested here, because a listing of every packet lets the picture be
// counted directly; `frame_count` stays empty in its result.
std::vector<std::string> whole_listing_arguments(const std::string& path) {
    return {
        "-v", "error", "-show_entries",
        "format=format_name,start_time:stream=index,codec_type,start_time:stream_side_data=rotation:"
        "packet=stream_index,pts_time,dts_time,duration_time,flags",
        "-of", "json", ffmpeg_path_arg(path),
    };
}

}  // namespace

VideoResult<PacketListing> probe_packets(const std::string& ffprobe, const std::string& path,
                                         const std::vector<ToolFile>& files) {
    const VideoResult<std::string> output = capture_tool_output(ffprobe, whole_listing_arguments(path), files);
    if (!output) return std::unexpected(output.error());
    return parse_packet_listing(*output);
}

VideoResult<PendingEndsListing> PendingEndsListing::start(const std::string& ffprobe, const std::string& path,
                                                          double head_seconds, double tail_from, double gap,
                                                          const std::vector<ToolFile>& files) {
    // With a head of 10 s and a gap of 5 s, a tail from 12 reads the whole file (2 is not more
    // than 5), while a tail from 60 reads the ends (50 is). The negated form also sends a NaN to
    // the whole reading.
    const bool whole = !(tail_from - head_seconds > gap);
    // For a head of 10 and a tail from 60 the intervals read "%+10.000000,60.000000%+1000000000":
    // from the file's start for 10 seconds, then from a seek to 60 onwards. Unlike the whole
    // listing, this one asks for "nb_frames", which `finish` needs to accept a partial answer.
    const std::vector<std::string> args =
        whole
            ? whole_listing_arguments(path)
            : std::vector<std::string>{
                  // The second interval has a far end: FFmpeg 7's ffprobe lists nothing of a last
                  // interval left open.
                  "-v", "error", "-read_intervals",
                  fmt::format("%+{:.6f},{:.6f}%+1000000000", head_seconds, tail_from), "-show_entries",
                  "format=format_name,start_time:stream=index,codec_type,start_time,nb_frames:"
                  "stream_side_data=rotation:packet=stream_index,pts_time,dts_time,duration_time,flags",
                  "-of", "json", ffmpeg_path_arg(path),
              };
    VideoResult<StartedTool> run = StartedTool::ffprobe_held_at_output(ffprobe, args, files);
    if (!run) return std::unexpected(run.error());
    // The tool's path, the file's path and the held files are kept because `finish` may have to
    // run ffprobe a second time.
    return PendingEndsListing(ffprobe, path, files, whole, std::move(*run));
}

VideoResult<PacketListing> PendingEndsListing::finish() {
    // A failed whole reading is returned as it is, since a second run would use the same
    // arguments. Only the reading of the two ends has a fallback.
    const VideoResult<std::string> output = run_.finish();
    if (whole_) {
        if (!output) return std::unexpected(output.error());
        return parse_packet_listing(*output);
    }
    // A file ffprobe cannot seek in is read whole, which also gives a real fault its own text.
    if (!output) return probe_packets(ffprobe_, path_, files_);
    VideoResult<PacketListing> ends = parse_packet_listing(*output);
    // Without the container's count of the picture's frames (Matroska keeps none) only every
    // packet tells it.
    if (ends) {
        // A file without a video stream has no picture to count, so its partial listing is
        // accepted. Output that does not parse is returned as an error without another run.
        const StreamEntry* video = ends->first_stream("video");
        if (video != nullptr && !video->frame_count) return probe_packets(ffprobe_, path_, files_);
    }
    return ends;
}

// Starts and finishes in one go, for a file that is already complete, with the same fallbacks as
// the split form.
VideoResult<PacketListing> probe_packets_at_ends(const std::string& ffprobe, const std::string& path,
                                                 double head_seconds, double tail_from, double gap,
                                                 const std::vector<ToolFile>& files) {
    VideoResult<PendingEndsListing> pending =
        PendingEndsListing::start(ffprobe, path, head_seconds, tail_from, gap, files);
    if (!pending) return std::unexpected(pending.error());
    return pending->finish();
}

VideoResult<std::optional<double>> probe_picture_end(const std::string& ffprobe, const std::string& path,
                                                     double default_duration) {
    // Limiting the run to the first video stream keeps other tracks' packets out of the answer;
    // the container's start is still asked for, as the end is measured from it.
    const std::vector<std::string> args = {
        "-v", "error", "-select_streams", "v:0", "-show_entries",
        "format=start_time:stream=index,codec_type,start_time:packet=stream_index,pts_time,dts_time,duration_time",
        "-of", "json", ffmpeg_path_arg(path),
    };
    const VideoResult<std::string> output = capture_tool_output(ffprobe, args);
    if (!output) return std::unexpected(output.error());
    const VideoResult<PacketListing> listing = parse_packet_listing(*output);
    if (!listing) return std::unexpected(listing.error());
    const std::optional<StreamSpan> span = stream_span(*listing, "video", default_duration);
    // An empty value inside a successful result says that the file was read but gave no picture
    // time, which callers can tell from a failed run.
    if (!span) return std::optional<double>();
    // Packet times are in the file's own clock: a picture ending at 11.48 in a container starting
    // at 1.4 gives 10.08.
    return std::optional<double>(span->end - listing->origin());
}

// Covers only the first stream of the type; packets of a second audio track, for example, are left
// out.
std::optional<StreamSpan> stream_span(const PacketListing& listing, std::string_view codec_type,
                                      double default_duration) {
    const StreamEntry* stream = listing.first_stream(codec_type);
    if (stream == nullptr) return std::nullopt;
    StreamSpan span;
    bool seen_time = false;
    std::optional<double> last_dts;
    for (const PacketEntry& packet : listing.packets) {
        if (packet.stream_index != stream->index) continue;
        // Counted before the times are looked at, so a packet without any time still adds to the
        // count but not to the span.
        ++span.packets;
        if (packet.dts) {
            // Equal decoding times also break the strict rise. A packet without one is skipped,
            // and the next is compared with the last known time.
            if (last_dts && *packet.dts <= *last_dts) span.dts_rising = false;
            last_dts = packet.dts;
        }
        // Decoding time stands in only where presentation time is unknown. A duration of zero or
        // less is treated like a missing one.
        const std::optional<double> time = packet.pts ? packet.pts : packet.dts;
        if (!time) continue;
        const double length = packet.duration && *packet.duration > 0 ? *packet.duration : default_duration;
        if (!seen_time) {
            span.start = *time;
            span.end = *time + length;
            seen_time = true;
        } else {
            // Packets come in decoding order, so the last one need not be shown last. Times 0,
            // 0.12, 0.04 and 0.08, each lasting 0.04, span 0 to 0.16, although the final packet
            // ends at 0.12.
            span.start = std::min(span.start, *time);
            span.end = std::max(span.end, *time + length);
        }
    }
    // Packets without a single time give no span, so the initial zeros are not taken for a real
    // start and end.
    if (span.packets == 0 || !seen_time) return std::nullopt;
    return span;
}

// No packets are requested, so `stream_span` finds nothing in this listing. The format name is
// included because `origin_when_reading` depends on it.
VideoResult<PacketListing> probe_stream_starts(const std::string& ffprobe, const std::string& path) {
    const std::vector<std::string> args = {
        "-v", "error", "-show_entries",
        "format=format_name,start_time:stream=index,codec_type,start_time,sample_rate,channels:"
        "stream_disposition=default",
        "-of", "json", ffmpeg_path_arg(path),
    };
    const VideoResult<std::string> output = capture_tool_output(ffprobe, args);
    if (!output) return std::unexpected(output.error());
    return parse_packet_listing(*output);
}

}  // namespace orvane::video
