// Smart copy's reading of its source: one ffprobe run whose answer holds what the video probe
// (size, rate, duration), the codec check (codec and colour) and the split (every packet's times
// and key flag) each need, and the key frames the split chooses from.
#pragma once

#include <string>
#include <vector>

#include "video/packet_probe.h"
#include "video/video_error.h"

namespace orvane::video {

// The reading stands in for the video probe and fails as that does.
std::vector<std::string> smart_copy_source_arguments(const std::string& video_path);
// The answer's packet listing, and its streams and format for the video and codec readers.
VideoResult<ListingWithTheRest> read_smart_copy_source(const std::string& video_path);

// Drops each time closer than 0.000001 s to the last one kept; `times` is sorted ascending.
void dedup_keyframe_times(std::vector<double>& times);

// The usable key-frame times of a packet listing: the presentation times of the first video
// stream's key packets (the demuxer's key flag, which is what a decoding frame listing's key
// frames come from), finite, not negative, sorted, near-duplicates dropped. These are the stream's
// own times, before the container's start is taken off.
std::vector<double> keyframe_times(const PacketListing& listing);

}  // namespace orvane::video
