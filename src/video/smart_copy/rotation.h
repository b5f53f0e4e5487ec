// Display rotation (phone clips: stored landscape, shown upright by a display matrix): the turn a
// source shows, the opening turned back into the stored orientation, how each FFmpeg writes the
// rotation into the output, and the refusals where it cannot be kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::video {

// A display matrix's rotation (ffprobe's "rotation", degrees counter-clockwise) as a quarter turn
// 0, 90, 180 or 270; none for an angle that is not a right one. No rotation counts as 0.
std::optional<int> quarter_turn(std::optional<double> degrees);

// The filter that turns an upright picture into the orientation stored under a display rotation
// of `turn` (90, 180 or 270): the turn undone, clockwise.
std::string stored_orientation_filter(int turn);

// The opening's graph (ending in "[vout]", built upright) with its result turned into the stored
// orientation of a source rotated by `turn`; unchanged for 0. A graph that ends otherwise stops
// the program (with_final_step): an opening left upright would be joined to a rest stored turned.
std::string opening_in_stored_orientation(const std::string& graph, int turn);

// How the final run gives the joined picture the source's display rotation: options of the
// joined input (before its "-i") and options of the output (after "-c:v" "copy"). Empty for an
// upright source.
struct RotationArguments {
    std::vector<std::string> input;
    std::vector<std::string> output;
};

// The options that write a display rotation of `turn` into the output `output_path` with an FFmpeg
// of `major_version`: from 7 on, the joined input's "-display_rotation:v:0", which MP4, MOV and
// Matroska keep; before, the "rotate" tag, which only the MP4 and MOV muxer turn into the matrix.
// None where the output cannot keep it.
std::optional<RotationArguments> rotation_arguments(int turn, std::uint32_t major_version,
                                                    const std::string& output_path);

// Refusal texts: a source turned by an angle that is not a right one, and an output that cannot
// keep the source's turn.
std::string rotated_source_text(double degrees);
std::string rotation_not_kept_text(int turn, const std::string& output_path);
// The HiRes job's refusal of a rotated source on an FFmpeg that writes no rotation into Matroska.
std::string hires_rotation_not_kept_text(double degrees);

}  // namespace orvane::video
