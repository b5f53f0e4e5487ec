// The smart-copy render: the opening (cover image, crossfade, bridge to a key frame) encoded
// anew, the rest of the source's video copied packet for packet, the two joined in the run that
// adds the source's audio, and the result checked against the source before it counts as done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "video/codec_probe.h"
#include "video/output_file.h"
#include "video/packet_probe.h"
#include "video/render_request.h"
#include "video/source_snapshot.h"
#include "video/video_error.h"
#include "video/video_probe.h"

namespace orvane::video {

// "{system temp}/orvane-smart-copy-{pid}-{nanoseconds since 1970}"; not created here.
std::string smart_copy_temp_dir();

// Drops each time closer than 0.000001 s to the last one kept; `times` is sorted ascending.
void dedup_keyframe_times(std::vector<double>& times);

// The usable key-frame times of a packet listing: the presentation times of the first video
// stream's key packets (the demuxer's key flag, which is what a decoding frame listing's key
// frames come from), finite, not negative, sorted, near-duplicates dropped. These are the stream's
// own times, before the container's start is taken off.
std::vector<double> keyframe_times(const PacketListing& listing);

// The time base text of a frame rate ("1001/30000" for 29.97, "1/{rounded}" otherwise).
std::string time_base_for_fps(double fps);

// Appends "-tag:v" "hvc1" for an HEVC source written to .mp4, .m4v or .mov.
void add_hvc1_tag(std::vector<std::string>& args, const VideoCodecInfo& info, const std::string& output_path);

// For the final mux, which reads the source (its input 1) for the sound alone: FFmpeg counts a
// transport stream read that way from the sound's start, which would pull a sound that starts
// after the picture onto the picture. Then the source's picture is read as well, into a second
// output that keeps nothing ("-map" "1:v:0" "-c" "copy" "-f" "null" "-", after the output path),
// so the source counts from its own start again. Appends nothing for any other source.
void add_source_picture_reader(std::vector<std::string>& args, const PacketListing& source);

// FFmpeg's arguments for the four runs, as plain data; each path is given as the job names it
// and reaches FFmpeg in its argument form (ffmpeg_path_arg).
// The opening: the cover image and the source through `graph`, encoded by `encoder`, as MPEG-TS.
std::vector<std::string> smart_copy_intro_arguments(const std::string& image_path, const std::string& video_path,
                                                    const std::string& graph, const std::vector<std::string>& encoder,
                                                    const std::string& intro_path);
// The tail: the source's picture copied from the key frame at `tail_from` on (a negative time
// counts as 0) through `bitstream_filter`, as MPEG-TS.
std::vector<std::string> smart_copy_tail_arguments(const std::string& video_path, double tail_from,
                                                   std::string_view bitstream_filter, const std::string& tail_path);
// How the final run gives the joined picture the source's display rotation: options of the
// joined input (before its "-i") and options of the output (after "-c:v" "copy"). Empty for an
// upright source.
struct RotationArguments {
    std::vector<std::string> input;
    std::vector<std::string> output;
};

// The final run: the two parts joined by the concat list `list_path` and copied, turned as
// `rotation` says, the source's sound as `audio_strategy` asks, an HEVC picture tagged for the
// container of `output_path`, written to `temp_output`, and the source's picture read as well
// where `source` needs it (add_source_picture_reader).
std::vector<std::string> smart_copy_mux_arguments(const std::string& list_path, const std::string& video_path,
                                                  AudioStrategy audio_strategy, const VideoCodecInfo& codec,
                                                  const std::string& output_path, const std::string& temp_output,
                                                  const PacketListing& source, const RotationArguments& rotation = {});

// --- Display rotation (phone clips: stored landscape, shown upright by a display matrix) --------

// A display matrix's rotation (ffprobe's "rotation", degrees counter-clockwise) as a quarter turn
// 0, 90, 180 or 270; none for an angle that is not a right one. No rotation counts as 0.
std::optional<int> quarter_turn(std::optional<double> degrees);

// The filter that turns an upright picture into the orientation stored under a display rotation
// of `turn` (90, 180 or 270): the turn undone, clockwise.
std::string stored_orientation_filter(int turn);

// The opening's graph (ending in "[vout]", built upright) with its result turned into the stored
// orientation of a source rotated by `turn`; unchanged for 0.
std::string opening_in_stored_orientation(const std::string& graph, int turn);

// The options that write a display rotation of `turn` into the output `output_path` with an FFmpeg
// of `major_version`: from 7 on, the joined input's "-display_rotation:v:0", which MP4, MOV and
// Matroska keep; before, the "rotate" tag, which only the MP4 and MOV muxer turn into the matrix.
// None where the output cannot keep it.
std::optional<RotationArguments> rotation_arguments(int turn, std::uint32_t major_version,
                                                    const std::string& output_path);

// "file '{path}'\n" for the concat list; an apostrophe is written '\'' (a backslash is an ordinary
// file-name byte here and stays).
std::string concat_list_line(const std::string& path);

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
};

// Refusal texts of the render.
std::string rotated_source_text(double degrees);
std::string rotation_not_kept_text(int turn, const std::string& output_path);
std::string late_picture_text(double fade_start, double first_picture);

// Whether a crossfade from `fade_start` lacks source pictures: FFmpeg's frame-rate filter starts
// its output at the source's first picture rounded to the nearest frame, and the fade needs one
// from the first frame at or after `fade_start` (times from the container's start).
bool fade_lacks_pictures(double first_picture, double fade_start, double fps);

// Chooses the first key frame at or after the cover (0.0001 s tolerance) from which the copied
// tail decodes whole: a key packet that no later packet precedes in display order (an open-GOP
// key frame would need pictures before it). `keyframe_times` are the stream's own times. Without
// such a key frame the split is the picture's end (at least the cover's): the opening is encoded
// to the end and no tail is copied.
VideoResult<SplitPlan> plan_split(const std::vector<double>& keyframe_times, const PacketListing& source,
                                  double cover, double fps);

// What the self-check reads of the result (probe_packets_at_ends): the packets
// up to a margin past the joint and past each stream's start, and those of the last seconds; the
// stretch between is the source's own packets, copied. Their frame count comes from the container.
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
VideoResult<void> check_joined_video(const PacketListing& joined, const SplitPlan& plan, double fps);
VideoResult<void> check_output_against_source(const PacketListing& output, const PacketListing& source,
                                              double fps);

// Renders into `temp_dir` (which exists) from the source's packet listing `source` and writes the
// output into `output`, the output's held folder; on any failure the output path keeps whatever
// stood there before. Every run reads the files `inputs` holds as the listing found them: a
// change of one before a run or before the result is put in place fails the render.
VideoResult<void> smart_copy_render(const std::string& ffmpeg, const RenderVideoRequest& request,
                                    const VideoMetadata& metadata, const VideoCodecInfo& codec,
                                    const PacketListing& source, const std::string& temp_dir,
                                    const OutputFolder& output, const SourceSnapshot& inputs);

}  // namespace orvane::video
