// The records read from ffprobe's JSON answers ("-of json"), each read by the strict record reader
// (video/json_records.h): unknown keys are skipped, known keys are typed exactly, and every fault
// is a JsonReadError with line and column.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "video/video_error.h"

namespace orvane::video {

// One entry of a stream's "side_data_list"; only the display matrix's rotation is kept.
struct StreamSideData {
    std::optional<double> rotation;
};

struct Stream {
    std::optional<std::string> codec_type;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::string> r_frame_rate;
    // Present when ffprobe was asked for stream_side_data=rotation (phone clips carry one).
    std::optional<std::vector<StreamSideData>> side_data_list;
    // The picture's colour description, as ffprobe names it ("tv", "bt709", …).
    std::optional<std::string> color_range;
    std::optional<std::string> color_space;
    std::optional<std::string> color_transfer;
    std::optional<std::string> color_primaries;
    // "progressive", or how an interlaced picture's fields come ("tt", "bb", "tb", "bt").
    std::optional<std::string> field_order;
    // "aac", "pcm_s16le", …: which of the source's sounds a copy can carry into the output.
    std::optional<std::string> codec_name;
    // The stream's own start and length, as ffprobe writes them ("0.021000", "5.000000"); the
    // container's duration counts its longest stream.
    std::optional<std::string> start_time;
    std::optional<std::string> duration;
};

struct Format {
    std::optional<std::string> duration;
    std::optional<std::string> start_time;
};

// The streams and format of an answer, as the video probe reads them (read_video_metadata): size,
// rate, display rotation, colour and duration.
struct FfprobeOutput {
    std::vector<Stream> streams;
    Format format;
};

struct ProbeStream {
    std::optional<std::string> codec_type;
    std::optional<std::string> codec_name;
    std::optional<std::string> profile;
    std::optional<std::int32_t> level;
    std::optional<std::string> pix_fmt;
    std::optional<std::string> color_space;
    std::optional<std::string> color_transfer;
    std::optional<std::string> color_primaries;
};

// The codec entries of an answer's streams, as the codec check reads them
// (codec_info_from_probe_json).
struct ProbeOutput {
    std::vector<ProbeStream> streams;
};

struct AudioProbeStream {
    std::optional<std::string> sample_rate;
};

// The sample rates of an answer's audio streams, as the HiRes render reads its source's
// (probe_audio_sample_rate).
struct AudioProbeOutput {
    std::optional<std::vector<AudioProbeStream>> streams;
};

// Each reads the whole of ffprobe's standard output as one JSON value of its root record. A
// caller wraps the error with VideoError::json.
std::expected<FfprobeOutput, JsonReadError> parse_ffprobe_output(std::string_view text);
std::expected<ProbeOutput, JsonReadError> parse_probe_output(std::string_view text);
std::expected<AudioProbeOutput, JsonReadError> parse_audio_probe_output(std::string_view text);

}  // namespace orvane::video
