// Smart copy's reading of its source: what the video probe (size, rate, duration), the codec check
// (codec and colour) and the split (the packets' times and key flags) each need, and the key frames
// the split chooses from. An MP4 or MOV source (whose index states its length and lands a seek on
// the key frame asked for) is read at its two ends alone (the cover and the next seconds, and the
// last seconds), so the reading stays as quick for an hour as for a minute; any other source, or
// one whose ends do not hold what the split and the self-check need, has every packet listed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "video/packet_probe.h"
#include "video/tool_choice.h"
#include "video/video_error.h"

namespace orvane::video {

// The whole reading: streams, format and every packet.
std::vector<std::string> smart_copy_source_arguments(const std::string& video_path);
// The head: the same entries, the packets of the first `seconds` only.
std::vector<std::string> smart_copy_head_arguments(const std::string& video_path, double seconds);
// The tail: the packets from the key frame at or before `from` (the file's own time) to the end.
std::vector<std::string> smart_copy_tail_listing_arguments(const std::string& video_path, double from);

// The listing, and its streams and format for the video and codec readers: whole, or where the head
// holds the split after the cover (`cover` long), the head alone, with `unread` reaching to the
// end (infinity). The reading stands in for the video probe and fails as that does; it runs
// `tools.ffprobe`.
VideoResult<ListingWithTheRest> read_smart_copy_source(const MediaTools& tools, const std::string& video_path,
                                                       double cover);
// Adds to a head alone the packets of the file's last seconds (`unread` then ends where they
// begin), or, where those cannot tell the self-check what it needs, lists every packet instead.
// A listing that is not a head alone stays as it is.
VideoResult<void> complete_smart_copy_source(const std::string& ffprobe, const std::string& video_path,
                                             ListingWithTheRest& source);

// The number of packets of the first video stream, as the demuxer hands them out: what a listing
// of the two ends cannot count. Reads the whole file, without listing a packet.
std::vector<std::string> video_packet_count_arguments(const std::string& video_path);
VideoResult<std::size_t> count_video_packets(const std::string& ffprobe, const std::string& video_path);

// Drops each time closer than 0.000001 s to the last one kept; `times` is sorted ascending.
void dedup_keyframe_times(std::vector<double>& times);

// The usable key-frame times of a packet listing: the presentation times of the first video
// stream's key packets (the demuxer's key flag, which is what a decoding frame listing's key
// frames come from), finite, not negative, sorted, near-duplicates dropped. These are the stream's
// own times, before the container's start is taken off.
std::vector<double> keyframe_times(const PacketListing& listing);

}  // namespace orvane::video
