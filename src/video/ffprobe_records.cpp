#include "video/ffprobe_records.h"

#include "video/json_records.h"

namespace orvane::video {

using namespace json_records;

namespace {

// The shapes of ffprobe's answers, field for field as the typed records below hold them.
const RecordShape kStreamSideData{"StreamSideData", {{"rotation", FieldKind::F64}}};
const RecordShape kStream{"Stream",
                          {{"codec_type", FieldKind::Text},
                           {"width", FieldKind::U32},
                           {"height", FieldKind::U32},
                           {"r_frame_rate", FieldKind::Text},
                           {"side_data_list", FieldKind::OptionalList, &kStreamSideData},
                           {"color_range", FieldKind::Text},
                           {"color_space", FieldKind::Text},
                           {"color_transfer", FieldKind::Text},
                           {"color_primaries", FieldKind::Text},
                           {"field_order", FieldKind::Text},
                           {"codec_name", FieldKind::Text},
                           {"start_time", FieldKind::Text},
                           {"duration", FieldKind::Text}}};
const RecordShape kFormat{"Format", {{"duration", FieldKind::Text}, {"start_time", FieldKind::Text}}};
const RecordShape kFfprobeOutput{"FfprobeOutput",
                                 {{"streams", FieldKind::List, &kStream}, {"format", FieldKind::Record, &kFormat}}};
const RecordShape kProbeStream{"ProbeStream",
                               {{"codec_type", FieldKind::Text},
                                {"codec_name", FieldKind::Text},
                                {"profile", FieldKind::Text},
                                {"level", FieldKind::I32},
                                {"pix_fmt", FieldKind::Text},
                                {"color_space", FieldKind::Text},
                                {"color_transfer", FieldKind::Text},
                                {"color_primaries", FieldKind::Text}}};
const RecordShape kProbeOutput{"ProbeOutput", {{"streams", FieldKind::List, &kProbeStream}}};
const RecordShape kAudioProbeStream{"AudioProbeStream", {{"sample_rate", FieldKind::Text}}};
const RecordShape kAudioProbeOutput{"AudioProbeOutput",
                                    {{"streams", FieldKind::OptionalList, &kAudioProbeStream}}};

StreamSideData to_side_data(Node& node) { return StreamSideData{take_f64(node, 0)}; }

Stream to_stream(Node& node) {
    Stream stream;
    stream.codec_type = take_text(node, 0);
    stream.width = take_u32(node, 1);
    stream.height = take_u32(node, 2);
    stream.r_frame_rate = take_text(node, 3);
    stream.side_data_list = take_list<StreamSideData>(node, 4, to_side_data);
    stream.color_range = take_text(node, 5);
    stream.color_space = take_text(node, 6);
    stream.color_transfer = take_text(node, 7);
    stream.color_primaries = take_text(node, 8);
    stream.field_order = take_text(node, 9);
    stream.codec_name = take_text(node, 10);
    stream.start_time = take_text(node, 11);
    stream.duration = take_text(node, 12);
    return stream;
}

ProbeStream to_probe_stream(Node& node) {
    ProbeStream stream;
    stream.codec_type = take_text(node, 0);
    stream.codec_name = take_text(node, 1);
    stream.profile = take_text(node, 2);
    stream.level = take_i32(node, 3);
    stream.pix_fmt = take_text(node, 4);
    stream.color_space = take_text(node, 5);
    stream.color_transfer = take_text(node, 6);
    stream.color_primaries = take_text(node, 7);
    return stream;
}

AudioProbeStream to_audio_stream(Node& node) { return AudioProbeStream{take_text(node, 0)}; }

}  // namespace

std::expected<FfprobeOutput, JsonReadError> parse_ffprobe_output(std::string_view text) {
    auto root = read_record(kFfprobeOutput, text);
    if (!root) return std::unexpected(std::move(root.error()));
    Node& node = **root;
    FfprobeOutput output;
    output.streams = std::move(*take_list<Stream>(node, 0, to_stream));
    output.format.duration = take_text(*node.slots[1].record, 0);
    output.format.start_time = take_text(*node.slots[1].record, 1);
    return output;
}

std::expected<ProbeOutput, JsonReadError> parse_probe_output(std::string_view text) {
    auto root = read_record(kProbeOutput, text);
    if (!root) return std::unexpected(std::move(root.error()));
    return ProbeOutput{std::move(*take_list<ProbeStream>(**root, 0, to_probe_stream))};
}

std::expected<AudioProbeOutput, JsonReadError> parse_audio_probe_output(std::string_view text) {
    auto root = read_record(kAudioProbeOutput, text);
    if (!root) return std::unexpected(std::move(root.error()));
    return AudioProbeOutput{take_list<AudioProbeStream>(**root, 0, to_audio_stream)};
}

}  // namespace orvane::video
