// The cover render's filter graphs and shared FFmpeg texts: the chain that fits the cover image
// into the video's frame, the whole graph of the full re-encode, smart copy's opening, and the
// image-input and audio arguments both strategies use. Pure text building.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "video/render_request.h"
#include "video/video_probe.h"

namespace orvane::video {

// Fits the image as `fit` says; ends in `output_label`. The cover is laid over black first
// (transparent parts show black) and ends in the source's range and colour description
// `colour`, in "yuv420p".
std::string build_cover_filter(const std::string& input_label, const std::string& output_label,
                               std::uint32_t width, std::uint32_t height, double fps, ImageFit fit,
                               const PictureColour& colour);

// Image for `cover_duration`, then the video by a hard cut or a crossfade of `transition`
// seconds (every other mode; at least one frame, which shows as a cut); the result
// is labelled "[vout]". The source's pictures keep their own times, as its copied sound does.
// `picture_end` is where the source's last picture ends (seconds from the container's start),
// where a crossfade's output ends too.
std::string build_filter_complex(std::uint32_t width, std::uint32_t height, double fps, double cover_duration,
                                 TransitionMode mode, ImageFit fit, double transition, double picture_end,
                                 const PictureColour& colour);

// Smart copy's opening, ending in "[vout]": the image (`cover_filter`, labelled "[vimgraw]") cut
// hard or crossfaded (exactly a crossfade; every other mode cuts) into the source, then a bridge
// of the source to the split where `needs_bridge`. It runs to the split, in whole frames. Times
// are the container's; the source's own pictures ("[1:v]") are cut `source_shift` earlier, since
// the opening's run counts them from that much later (SplitPlan::source_shift).
std::string build_smart_copy_intro_filter(TransitionMode mode, const std::string& cover_filter,
                                          const std::string& fps_text, double cover, double transition,
                                          double split, bool needs_bridge, double source_shift = 0.0);

// `graph`, which must end in "[vout]", with one step more on its result, named `label` between the
// two: "…[{label}];[{label}]{filter}[vout]". A graph that ends otherwise is a fault of the code that
// built it, never of the input: the program stops with a message rather than leave the step out
// unseen (an opening left unturned or unmarked would be joined to the copied rest all the same).
std::string with_final_step(const std::string& graph, std::string_view label, std::string_view filter);

// An interlaced source keeps its fields where its pictures are encoded anew, so that players
// deinterlace the output as they do the source (coded as whole pictures, its woven fields comb
// wherever something moves), and a smart copy's opening matches its copied interlaced rest.
// `graph`, which ends in "[vout]", with every picture marked as two fields shown in `fields`'
// order (the cover's too: libx264 takes the field order from each picture, and FFmpeg the
// output's from the first); unchanged for a progressive source.
std::string with_field_order(const std::string& graph, FieldOrder fields);
// libx264's interlaced coding ("-flags" "+ildct+ilme") for an interlaced source; nothing otherwise.
std::vector<std::string> field_coding_args(FieldOrder fields);

// Opens the image as one still picture repeated without end, read by `decoder` where given (what
// check_cover_image found it to hold; else FFmpeg goes by the extension); the path goes in as
// ffmpeg_path_arg gives it ("./" before a relative one). An animated GIF shows its first frame.
std::vector<std::string> image_input_args(const std::string& image_path,
                                          const std::optional<std::string>& decoder = std::nullopt);

// AAC at 192 kbit/s, or the audio copied.
std::vector<std::string> audio_args(AudioStrategy audio_strategy);

}  // namespace orvane::video
