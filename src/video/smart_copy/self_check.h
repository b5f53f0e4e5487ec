// Smart copy's self-check: what it reads of the finished file, and the checks that file must pass
// against the plan and the source before it replaces the output.
#pragma once

#include <vector>

#include "video/packet_probe.h"
#include "video/smart_copy/plan.h"
#include "video/video_error.h"

namespace orvane::video {

// What the self-check reads of the result (probe_packets_at_ends): the packets
// up to a margin past the joint and past each stream's start, and those of the last seconds; the
// stretch between is the source's own packets, copied. Their frame count comes from the container.
// How far the self-check reads past the joint and before the end, in seconds.
inline constexpr double kSelfCheckMargin = 3.0;

struct SelfCheckReading {
    double head_seconds = 0;
    double tail_from = 0;
    double gap = 0;
};
SelfCheckReading self_check_reading(const SplitPlan& plan, const std::vector<double>& keyframe_times,
                                    const PacketListing& source);

// The checks of the finished file (`joined` and `output` are both its listing): its picture holds
// the opening and the whole tail, in rising order; its picture and sound lie where the source's
// do, and it shows the source's display rotation.
// The self-check's failure, with what it found.
VideoError smart_copy_check_failed(const std::string& detail);

VideoResult<void> check_joined_video(const PacketListing& joined, const SplitPlan& plan, double fps);
VideoResult<void> check_output_against_source(const PacketListing& output, const PacketListing& source,
                                              double fps);

}  // namespace orvane::video
