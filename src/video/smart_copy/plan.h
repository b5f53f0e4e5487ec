// Smart copy's plan: where the copied tail begins (the first key frame after the cover from which
// a copy decodes whole), whether a bridge of encoded frames leads to it, and whether a crossfade
// finds the source's pictures it needs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "video/packet_probe.h"
#include "video/video_error.h"

namespace orvane::video {

// Where the copied tail begins and what it brings, in the container's time (counted from its start).
struct SplitPlan {
    double split = 0;        // presentation time of the tail's first (key) frame
    bool needs_bridge = false;
    double tail_from = 0;    // the tail run's "-ss": just before that frame's decoding time, in that run's time
    std::size_t tail_frames = 0;  // 0: the opening runs to the end and nothing is copied
    double tail_end = 0;     // end of the last frame shown
    // How much later than the container's start the runs that read only the source's picture (the
    // tail's, the opening's) count from: FFmpeg starts a transport stream whose sound comes first
    // at its picture there (PacketListing::origin_when_reading).
    double source_shift = 0;
    double key_time = 0;  // the tail's first frame's presentation time in the stream's own time
    // How many of the first video stream's packets come before the tail's first: with the
    // stream's packet count, the tail's frame count when the listing holds only the file's ends.
    std::size_t packets_before_tail = 0;
    // The opening in whole frames: as many as fit before the split (a split between two frames
    // of the opening's rate lengthens its last one, which the final run's list ends at the split),
    // and the time its graph cuts at, where the first frame it leaves out starts. A
    // picture that starts a fraction of a frame after the container (Matroska's behind an AAC
    // sound's priming) so keeps the source's frame count. Without a tail the opening runs to the
    // picture's end.
    std::size_t intro_frames = 0;
    double intro_end = 0;
};

// The opening's frames and cut for a split at `split` seconds at `fps`; a rate that is not a
// positive number cuts at the split itself.
void set_intro_length(SplitPlan& plan, double fps);

// Chooses the first key frame at or after the cover (0.0001 s tolerance) from which the copied
// tail decodes whole: a key packet that no later packet precedes in display order (an open-GOP
// key frame would need pictures before it). `keyframe_times` are the stream's own times. Without
// such a key frame the split is the picture's end (at least the cover's): the opening is encoded
// to the end and no tail is copied.
VideoResult<SplitPlan> plan_split(const std::vector<double>& keyframe_times, const PacketListing& source,
                                  double cover, double fps);

// Whether a crossfade from `fade_start` lacks source pictures: FFmpeg's frame-rate filter starts
// its output at the source's first picture rounded to the nearest frame, and the fade needs one
// from the first frame at or after `fade_start` (times from the container's start).
bool fade_lacks_pictures(double first_picture, double fade_start, double fps);

// The refusal of a crossfade whose source's picture begins after the fade's start.
std::string late_picture_text(double fade_start, double first_picture);

// Whether the source's picture, ending at `picture_end` (from the container's start), ends before
// the cover does (within a frame's tolerance at `fps`): the opening would have none of it to show.
bool picture_ends_before_cover(double picture_end, double cover, double fps);

// The refusal of such a source; `claimed` is the length its container gives.
std::string early_picture_end_text(double cover, double picture_end, double claimed);

// One frame's length at `fps` (a rate below 1 counts as 1), and seconds as the messages write
// them ("2.000"): shared by the plan, the self-check and the render.
double frame_length(double fps);
std::string seconds_text(double seconds);

}  // namespace orvane::video
