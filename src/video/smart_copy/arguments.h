// FFmpeg's arguments for smart copy's runs, as plain data: the opening, the tail, the final run
// that joins them with the sound, and the concat list that names the parts. Each path is given as
// the job names it and reaches FFmpeg in its argument form (ffmpeg_path_arg).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "video/codec_probe.h"
#include "video/packet_probe.h"
#include "video/render_request.h"
#include "video/smart_copy/rotation.h"

namespace orvane::video {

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

// The track timescale ("15360") of an opening that FFmpeg's concat reads with the source itself as
// one stream, the tail read straight from the source: the source's own, so that both count in one
// time base. Nothing when the tail must be copied into a file of its own first: FFmpeg turns only
// H.264 out of MP4 into the stream form the opening has as it joins them, and lands exactly on a
// key frame only in MP4 and MOV.
std::optional<std::string> source_copy_timescale(const VideoCodecInfo& codec, const PacketListing& source);

// The opening: the cover image (read by `image_decoder` where given, image_input_args) and the
// source through `graph`, encoded by `encoder`, as MPEG-TS, or as MP4 in `track_timescale` where
// the tail is read straight from the source.
std::vector<std::string> smart_copy_intro_arguments(const std::string& image_path, const std::string& video_path,
                                                    const std::string& graph, const std::vector<std::string>& encoder,
                                                    const std::string& intro_path,
                                                    const std::optional<std::string>& track_timescale = std::nullopt,
                                                    const std::optional<std::string>& image_decoder = std::nullopt);
// The tail: the source's picture copied from the key frame at `tail_from` on (a negative time
// counts as 0) through `bitstream_filter`, as MPEG-TS.
std::vector<std::string> smart_copy_tail_arguments(const std::string& video_path, double tail_from,
                                                   std::string_view bitstream_filter, const std::string& tail_path);

// The final run: the two parts joined by the concat list it reads on standard input and copied,
// turned as `rotation` says, the source's sound as `audio_strategy` asks, an HEVC picture tagged
// for the container of `output_path`, written to `temp_output`, and the source's picture read as
// well where `source` needs it (add_source_picture_reader).
std::vector<std::string> smart_copy_mux_arguments(const std::string& video_path, AudioStrategy audio_strategy,
                                                  const VideoCodecInfo& codec, const std::string& output_path,
                                                  const std::string& temp_output, const PacketListing& source,
                                                  const RotationArguments& rotation = {});

// "file 'file:{path}'\n" for the concat list (`path` absolute); an apostrophe is written '\'' (a
// backslash is an ordinary file-name byte here and stays).
std::string concat_list_line(const std::string& path);
// The concat list that joins the opening, `split` long, to the source itself from its key frame at
// `key_time` (the stream's own time) on.
std::string source_copy_list(const std::string& intro_path, const std::string& source_path, double split,
                             double key_time);

}  // namespace orvane::video
