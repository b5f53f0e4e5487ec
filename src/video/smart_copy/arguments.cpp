#include "video/smart_copy/arguments.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/files/path_rules.h"
#include "video/decimal.h"
#include "video/filter_graph.h"
#include "video/output_container.h"

namespace orvane::video {

using platform::ffmpeg_path_arg;

std::string time_base_for_fps(double fps) {
    struct Rate {
        double rate;
        const char* text;
    };
    static constexpr Rate rates[] = {
        {60.0, "1/60"},          {60000.0 / 1001.0, "1001/60000"}, {50.0, "1/50"}, {30.0, "1/30"},
        {30000.0 / 1001.0, "1001/30000"}, {25.0, "1/25"},          {24.0, "1/24"}, {24000.0 / 1001.0, "1001/24000"},
    };
    for (const Rate& rate : rates)
        if (std::fabs(fps - rate.rate) < 0.01) return rate.text;
    if (std::isnan(fps)) return "1/1";
    const double rounded = std::clamp(std::round(fps), 1.0, 240.0);
    return fmt::format("1/{}", static_cast<int>(rounded));
}

void add_hvc1_tag(std::vector<std::string>& args, const VideoCodecInfo& info, const std::string& output_path) {
    if (info.codec_name != "hevc" && info.codec_name != "h265") return;
    if (is_quicktime_video(output_container(output_path, ExtensionReading::Trimmed))) {
        args.push_back("-tag:v");
        args.push_back("hvc1");
    }
}

void add_source_picture_reader(std::vector<std::string>& args, const PacketListing& source) {
    std::vector<int> sound;
    for (const StreamEntry& stream : source.streams)
        if (stream.codec_type == "audio") sound.push_back(stream.index);
    if (sound.empty() || source.origin_when_reading(sound) <= source.origin()) return;
    args.insert(args.end(), {"-map", "1:v:0", "-c", "copy", "-f", "null", "-"});
}

std::optional<std::string> source_copy_timescale(const VideoCodecInfo& codec, const PacketListing& source) {
    if (codec.codec_name != "h264") return std::nullopt;
    if (!is_mp4_family(source)) return std::nullopt;
    const StreamEntry* video = source.first_stream("video");
    if (video == nullptr || !video->time_base) return std::nullopt;
    const std::string& base = *video->time_base;
    if (base.size() < 3 || base.compare(0, 2, "1/") != 0) return std::nullopt;
    const std::string scale = base.substr(2);
    if (!std::all_of(scale.begin(), scale.end(), [](char c) { return c >= '0' && c <= '9'; }) || scale[0] == '0' ||
        scale.size() > 9)
        return std::nullopt;
    return scale;
}

std::vector<std::string> smart_copy_intro_arguments(const std::string& image_path, const std::string& video_path,
                                                    const std::string& graph, const std::vector<std::string>& encoder,
                                                    const std::string& intro_path,
                                                    const std::optional<std::string>& track_timescale,
                                                    const std::optional<std::string>& image_decoder) {
    std::vector<std::string> intro_args = {"-y"};
    for (std::string& arg : image_input_args(image_path, image_decoder)) intro_args.push_back(std::move(arg));
    intro_args.insert(intro_args.end(), {"-i", ffmpeg_path_arg(video_path), "-filter_complex", graph, "-map",
                                         "[vout]", "-an"});
    intro_args.insert(intro_args.end(), encoder.begin(), encoder.end());
    if (track_timescale)
        intro_args.insert(intro_args.end(), {"-video_track_timescale", *track_timescale, "-f", "mp4"});
    else
        intro_args.insert(intro_args.end(), {"-f", "mpegts"});
    intro_args.push_back(ffmpeg_path_arg(intro_path));
    return intro_args;
}

std::vector<std::string> smart_copy_tail_arguments(const std::string& video_path, double tail_from,
                                                   std::string_view bitstream_filter, const std::string& tail_path) {
    // "-ss" after the input: packets are dropped until the first key packet decoded at or after
    // that time, so the copy starts exactly at the chosen key frame. (Before the input it seeks,
    // which in Matroska and TS sources with B-frames lands a whole key-frame interval early.)
    return {
        "-y", "-i", ffmpeg_path_arg(video_path), "-ss", format_fixed6(std::max(tail_from, 0.0)),
        "-map", "0:v:0", "-an", "-c:v", "copy", "-bsf:v", std::string(bitstream_filter), "-f", "mpegts",
        ffmpeg_path_arg(tail_path),
    };
}

std::vector<std::string> smart_copy_mux_arguments(const std::string& video_path, AudioStrategy audio_strategy,
                                                  const VideoCodecInfo& codec, const std::string& output_path,
                                                  const std::string& temp_output, const PacketListing& source,
                                                  const RotationArguments& rotation) {
    // The parts are joined in the same run that adds the sound: one copy of the whole picture, not
    // two. Their timestamps are the source's own after the opening; they are kept as they are
    // (restamping them would break variable frame rates and B-frame order).
    // The list comes on standard input, so the run starts while the opening is still encoding. A
    // pipe is no file, so the list names its parts as "file:" addresses, and the input is read
    // without a queue of its own: FFmpeg 5 polls a queued input that cannot seek every 10 ms, a
    // few packets at a time.
    std::vector<std::string> mux_args = {"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0",
                                         "-protocol_whitelist", "file,pipe", "-thread_queue_size", "0"};
    mux_args.insert(mux_args.end(), rotation.input.begin(), rotation.input.end());
    mux_args.insert(mux_args.end(), {"-i", "pipe:0", "-i", ffmpeg_path_arg(video_path), "-map", "0:v:0", "-map",
                                     "1:a?", "-c:v", "copy"});
    mux_args.insert(mux_args.end(), rotation.output.begin(), rotation.output.end());
    for (std::string& arg : audio_args(audio_strategy)) mux_args.push_back(std::move(arg));
    add_hvc1_tag(mux_args, codec, output_path);
    mux_args.push_back(ffmpeg_path_arg(temp_output));
    add_source_picture_reader(mux_args, source);
    return mux_args;
}

std::string concat_list_line(const std::string& path) {
    std::string line = "file 'file:";
    for (const char c : path) {
        if (c == '\'') line += "'\\''";
        else line += c;
    }
    line += "'\n";
    return line;
}

std::string source_copy_list(const std::string& intro_path, const std::string& source_path, double split,
                             double key_time) {
    // The opening lasts to the split, whatever length its own container gives it (FFmpeg versions
    // round that differently); the source opens at its key frame, which lands there.
    return concat_list_line(intro_path) + "duration " + format_fixed6(split) + "\n" + concat_list_line(source_path) +
           "inpoint " + format_fixed6(key_time) + "\n";
}

}  // namespace orvane::video
