// The cover render's FFmpeg texts: the chain that fits the cover image into the video's frame,
// the whole graph of the full re-encode, and the image-input and audio arguments that the smart
// copy shares. Pure text building.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/video_probe.h"

namespace orvane::video {

// "blur", "contain", or anything else to fill the frame and crop; ends in `output_label`. The
// cover is laid over black first (transparent parts show black) and ends in the source's range
// and colour description `colour`, in "yuv420p".
std::string build_cover_filter(const std::string& input_label, const std::string& output_label,
                               std::uint32_t width, std::uint32_t height, double fps,
                               const std::string& fit_mode, const PictureColour& colour);

// Image for `cover_duration`, then the video by a hard cut ("hardcut") or a crossfade of
// `transition` seconds (every other mode; at least one frame, which shows as a cut); the result
// is labelled "[vout]". The source's pictures keep their own times, as its copied sound does.
// `picture_end` is where the source's last picture ends (seconds from the container's start),
// where a crossfade's output ends too.
std::string build_filter_complex(std::uint32_t width, std::uint32_t height, double fps, double cover_duration,
                                 const std::string& mode, const std::string& fit_mode, double transition,
                                 double picture_end, const PictureColour& colour);

// Opens the image as one still picture repeated without end; the path goes in as ffmpeg_path_arg
// gives it ("./" before a relative one).
std::vector<std::string> image_input_args(const std::string& image_path);

// "aac" re-encodes at 192 kbit/s; every other text copies the audio.
std::vector<std::string> audio_args(const std::string& audio_strategy);

}  // namespace orvane::video
