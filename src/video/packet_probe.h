// A file's packets as the demuxer hands them out (no decoding): per packet its stream, times and
// key flag, per stream its type, start and rotation, and the container's start. The smart copy
// reads its split from the source's listing and checks its own output against it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "video/tool_run.h"
#include "video/video_error.h"

namespace orvane::video {

struct PacketEntry {
    int stream_index = 0;
    std::optional<double> pts;  // seconds, as the demuxer gives them (not shifted to 0)
    std::optional<double> dts;
    std::optional<double> duration;
    bool key = false;
};

struct StreamEntry {
    int index = 0;
    std::string codec_type;
    std::optional<double> start_time;
    std::optional<double> rotation;  // degrees of the display matrix, when the stream has one
    std::optional<std::string> sample_rate;  // as ffprobe writes it, when listed
    std::optional<std::size_t> frame_count;  // the container's own count ("nb_frames"), when it keeps one
    std::optional<int> channels;             // an audio stream's, when listed
    bool default_disposition = false;        // the "default" disposition, when listed
    std::optional<std::string> time_base;    // as ffprobe writes it ("1/15360"), when listed
};

// A stretch of a file whose packets a listing of its two ends leaves out, in the file's own time:
// after the head's last packet, before the tail's first.
struct UnreadStretch {
    double from = 0;
    double to = 0;
};

struct PacketListing {
    std::optional<std::string> format_name;  // ffprobe's name of the demuxer ("mpegts" for TS and M2TS)
    std::optional<double> format_start;
    std::optional<double> format_duration;
    std::vector<StreamEntry> streams;
    std::vector<PacketEntry> packets;  // in demuxing (decoding) order
    std::optional<UnreadStretch> unread;  // set when the listing holds only the file's two ends

    const StreamEntry* first_stream(std::string_view codec_type) const;
    // The time that FFmpeg's "-ss" and filter timestamps count from: the container's start.
    double origin() const;
    // The same for a run that reads only the streams `stream_indices` of this file: in a transport
    // or program stream FFmpeg moves the start to the earliest start among the streams it reads
    // when that lies later ("Correcting start time" in its verbose output); elsewhere it stays.
    double origin_when_reading(const std::vector<int>& stream_indices) const;
};

// Whether the listing's demuxer is the one of MP4, MOV and their kin ("mov,mp4,m4a,3gp,3g2,mj2").
bool is_mp4_family(const PacketListing& listing);

VideoResult<PacketListing> parse_packet_listing(std::string_view json);

// The listing of an answer that held more than the listing asks for, and that answer without its
// packets (its streams and format, as compact JSON) for the readers of the rest: each reader then
// reads a few hundred bytes, not every packet again.
struct ListingWithTheRest {
    PacketListing listing;
    std::string without_packets;
};
VideoResult<ListingWithTheRest> parse_packet_listing_with_the_rest(std::string_view json);

// Runs ffprobe over every packet of `path` (the path is passed as ffmpeg_path_arg gives it);
// `files` hands it a held file that argument names.
VideoResult<PacketListing> probe_packets(const std::string& ffprobe, const std::string& path,
                                         const std::vector<ToolFile>& files = {});

// The same listing of only the packets that the file's two ends hold: those up to `head_seconds`
// after its first packet, and those from the key frame at or before `tail_from` (the file's own
// time) to its end; each stream's frame count is taken from the container where it keeps one.
// Reads the whole file instead when the two would touch (`tail_from` no more than `gap` past the
// head's end), when ffprobe cannot seek in it, or when the container keeps no frame count for its
// first video stream, so the listing never holds a packet twice and always counts the picture.
VideoResult<PacketListing> probe_packets_at_ends(const std::string& ffprobe, const std::string& path,
                                                 double head_seconds, double tail_from, double gap,
                                                 const std::vector<ToolFile>& files = {});

// The same reading, started while `path` is still being written, so that ffprobe's start overlaps
// that work: the run waits, its libraries loaded, and reads the file only at `finish`, as it then
// stands. Dropped unfinished, the run is killed. The held files must outlive it; started and
// finished (or dropped) by one thread.
class PendingEndsListing {
public:
    static VideoResult<PendingEndsListing> start(const std::string& ffprobe, const std::string& path,
                                                 double head_seconds, double tail_from, double gap,
                                                 const std::vector<ToolFile>& files = {});
    VideoResult<PacketListing> finish();

private:
    PendingEndsListing(std::string ffprobe, std::string path, std::vector<ToolFile> files, bool whole,
                       StartedTool run)
        : ffprobe_(std::move(ffprobe)), path_(std::move(path)), files_(std::move(files)), whole_(whole),
          run_(std::move(run)) {}
    std::string ffprobe_;
    std::string path_;
    std::vector<ToolFile> files_;
    bool whole_;  // the two ends would touch: the file is read whole
    StartedTool run_;
};

// What one stream's packets span: count, first presentation time, end of the last one shown, and
// whether decoding times rise strictly. A packet without a duration lasts `default_duration`.
struct StreamSpan {
    std::size_t packets = 0;
    double start = 0;
    double end = 0;
    bool dts_rising = true;
    double duration() const { return end - start; }
};

std::optional<StreamSpan> stream_span(const PacketListing& listing, std::string_view codec_type,
                                      double default_duration);

// Where the first video stream's last picture ends, in seconds from the container's start (the
// time FFmpeg's filters count from), read from its packets alone: a container's duration may
// count a longer sound or subtitle track, or be plainly wrong. Nothing when no packet has a time.
// A packet without a duration lasts `default_duration`.
VideoResult<std::optional<double>> probe_picture_end(const std::string& ffprobe, const std::string& path,
                                                     double default_duration);

// The container's and each stream's start (and an audio stream's sample rate, channels and
// "default" disposition), without the packets: a quick look at `path`.
VideoResult<PacketListing> probe_stream_starts(const std::string& ffprobe, const std::string& path);

}  // namespace orvane::video
