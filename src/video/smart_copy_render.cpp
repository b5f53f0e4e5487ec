#include "video/smart_copy_render.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/files/file_contents.h"
#include "platform/files/temp_folder.h"
#include "platform/files/temp_name.h"
#include "platform/text/text_case.h"
#include "video/decimal.h"
#include "video/filter_graph.h"
#include "video/side_by_side.h"
#include "platform/files/path_rules.h"
#include "video/tool_choice.h"
#include "video/tool_run.h"
#include "video/work_folders.h"
#include "platform/text/unicode_trim.h"
#include "platform/text/utf8_text.h"

namespace orvane::video {

using platform::path_extension;
using platform::path_join;
using platform::ffmpeg_path_arg;
using platform::is_valid_utf8;
using platform::trim_unicode_white_space;

namespace {

// A key frame up to this much before the cover's end counts as lying at it.
constexpr double kSplitTolerance = 0.0001;
// Key-frame and packet times are both written by ffprobe with six decimals; they name the same
// frame when this close.
constexpr double kSameFrame = 0.0005;
// Millisecond time bases (Matroska) round every time by up to half a millisecond.
constexpr double kTimeSlack = 0.002;
// How far the self-check reads past the joint and before the end, in seconds.
constexpr double kCheckMargin = 3.0;

double frame_length(double fps) { return 1.0 / std::max(fps, 1.0); }

std::string seconds_text(double seconds) { return fmt::format("{:.3f}", seconds); }

VideoError refusal(std::string text) { return VideoError::invalid_duration(std::move(text)); }

VideoError check_failed(const std::string& detail) {
    return VideoError::ffmpeg_failed(fmt::format("smart_copy 输出自检失败: {}；请改用完整重编码", detail));
}

}  // namespace

std::string smart_copy_temp_dir() { return platform::private_folder_path(kSmartCopyFolderPrefix); }

void dedup_keyframe_times(std::vector<double>& times) {
    if (times.empty()) return;
    std::size_t kept = 1;
    for (std::size_t i = 1; i < times.size(); ++i) {
        if (times[i] - times[kept - 1] >= 0.000001) times[kept++] = times[i];
    }
    times.resize(kept);
}

std::vector<double> keyframe_times(const PacketListing& listing) {
    std::vector<double> times;
    const StreamEntry* video = listing.first_stream("video");
    if (video == nullptr) return times;
    for (const PacketEntry& packet : listing.packets) {
        if (packet.stream_index != video->index || !packet.key || !packet.pts) continue;
        if (std::isfinite(*packet.pts) && *packet.pts >= 0) times.push_back(*packet.pts);
    }
    std::stable_sort(times.begin(), times.end());
    dedup_keyframe_times(times);
    return times;
}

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
    const std::optional<std::string> extension = path_extension(output_path);
    if (!extension || !is_valid_utf8(*extension)) return;
    std::string_view trimmed = trim_unicode_white_space(*extension);
    while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
    const std::string lowered = platform::to_lower_utf8(trimmed);
    if (lowered == "mp4" || lowered == "m4v" || lowered == "mov") {
        args.push_back("-tag:v");
        args.push_back("hvc1");
    }
}

std::vector<std::string> smart_copy_intro_arguments(const std::string& image_path, const std::string& video_path,
                                                    const std::string& graph, const std::vector<std::string>& encoder,
                                                    const std::string& intro_path) {
    std::vector<std::string> intro_args = {"-y"};
    for (std::string& arg : image_input_args(image_path)) intro_args.push_back(std::move(arg));
    intro_args.insert(intro_args.end(), {"-i", ffmpeg_path_arg(video_path), "-filter_complex", graph, "-map",
                                         "[vout]", "-an"});
    intro_args.insert(intro_args.end(), encoder.begin(), encoder.end());
    intro_args.insert(intro_args.end(), {"-f", "mpegts", ffmpeg_path_arg(intro_path)});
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

std::vector<std::string> smart_copy_mux_arguments(const std::string& list_path, const std::string& video_path,
                                                  AudioStrategy audio_strategy, const VideoCodecInfo& codec,
                                                  const std::string& output_path, const std::string& temp_output,
                                                  const PacketListing& source, const RotationArguments& rotation) {
    // The parts are joined in the same run that adds the sound: one copy of the whole picture, not
    // two. Their timestamps are the source's own after the opening; they are kept as they are
    // (restamping them would break variable frame rates and B-frame order).
    std::vector<std::string> mux_args = {"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0"};
    mux_args.insert(mux_args.end(), rotation.input.begin(), rotation.input.end());
    mux_args.insert(mux_args.end(), {"-i", ffmpeg_path_arg(list_path), "-i", ffmpeg_path_arg(video_path), "-map",
                                     "0:v:0", "-map", "1:a?", "-c:v", "copy"});
    mux_args.insert(mux_args.end(), rotation.output.begin(), rotation.output.end());
    for (std::string& arg : audio_args(audio_strategy)) mux_args.push_back(std::move(arg));
    add_hvc1_tag(mux_args, codec, output_path);
    mux_args.push_back(ffmpeg_path_arg(temp_output));
    add_source_picture_reader(mux_args, source);
    return mux_args;
}

std::optional<int> quarter_turn(std::optional<double> degrees) {
    if (!degrees) return 0;
    if (!std::isfinite(*degrees)) return std::nullopt;
    const double turns = *degrees / 90.0;
    const double whole = std::round(turns);
    if (std::fabs(turns - whole) > 0.001) return std::nullopt;
    const long long quarter = ((static_cast<long long>(whole) % 4) + 4) % 4;
    return static_cast<int>(quarter * 90);
}

std::string stored_orientation_filter(int turn) {
    // The stored picture is shown turned counter-clockwise by `turn`; turning the upright one
    // clockwise by as much gives it back.
    if (turn == 90) return "transpose=clock";
    if (turn == 270) return "transpose=cclock";
    return "hflip,vflip";
}

std::string opening_in_stored_orientation(const std::string& graph, int turn) {
    constexpr std::string_view kOut = "[vout]";
    if (turn == 0 || !graph.ends_with(kOut)) return graph;
    return fmt::format("{}[vupright];[vupright]{}[vout]", graph.substr(0, graph.size() - kOut.size()),
                       stored_orientation_filter(turn));
}

namespace {

std::string lowered_extension(const std::string& path) {
    const std::optional<std::string> extension = path_extension(path);
    if (!extension || !is_valid_utf8(*extension)) return "";
    return platform::to_lower_utf8(trim_unicode_white_space(*extension));
}

}  // namespace

std::optional<RotationArguments> rotation_arguments(int turn, std::uint32_t major_version,
                                                    const std::string& output_path) {
    if (turn == 0) return RotationArguments{};
    const std::string extension = lowered_extension(output_path);
    const bool quicktime = extension == "mp4" || extension == "m4v" || extension == "mov";
    if (major_version >= 7) {
        if (!quicktime && extension != "mkv") return std::nullopt;
        return RotationArguments{{"-display_rotation:v:0", std::to_string(turn)}, {}};
    }
    if (!quicktime) return std::nullopt;
    return RotationArguments{{}, {"-metadata:s:v:0", fmt::format("rotate={}", turn)}};
}

std::string concat_list_line(const std::string& path) {
    std::string line = "file '";
    for (const char c : path) {
        if (c == '\'') line += "'\\''";
        else line += c;
    }
    line += "'\n";
    return line;
}

std::string rotated_source_text(double degrees) {
    return fmt::format("smart_copy 不支持带旋转信息的视频（旋转 {:g} 度）；请改用完整重编码", degrees);
}

std::string rotation_not_kept_text(int turn, const std::string& output_path) {
    if (lowered_extension(output_path) == "mkv")
        return fmt::format(
            "smart_copy 需要 FFmpeg 7 或更新版本才能在 MKV 文件中保留视频的旋转信息（旋转 {} 度）；请改用完整重编码或输出 MP4",
            turn);
    return fmt::format("smart_copy 无法在此格式的输出文件中保留视频的旋转信息（旋转 {} 度）；请改用完整重编码或输出 MP4",
                       turn);
}

std::string late_picture_text(double fade_start, double first_picture) {
    return fmt::format("smart_copy 的交叉淡化从 {} 秒开始，但源视频的画面到 {} 秒才出现，无法淡入；请改用完整重编码",
                       seconds_text(fade_start), seconds_text(first_picture));
}

bool fade_lacks_pictures(double first_picture, double fade_start, double fps) {
    // A half frame rounds up; the small margins keep decimal times from landing a hair either side.
    const double first_frame = std::floor(first_picture * fps + 0.5 + 0.000001);
    const double needed_frame = std::ceil(fade_start * fps - 0.000001);
    return first_frame > needed_frame;
}

VideoResult<SplitPlan> plan_split(const std::vector<double>& keyframe_times, const PacketListing& source,
                                  double cover, double fps) {
    const double origin = source.origin();
    const StreamEntry* video = source.first_stream("video");
    std::vector<const PacketEntry*> packets;
    if (video != nullptr)
        for (const PacketEntry& packet : source.packets)
            if (packet.stream_index == video->index && packet.pts) packets.push_back(&packet);

    // The earliest presentation time among the packets that follow each one in decoding order.
    std::vector<double> later_min(packets.size() + 1, std::numeric_limits<double>::infinity());
    for (std::size_t i = packets.size(); i-- > 0;) later_min[i] = std::min(later_min[i + 1], *packets[i]->pts);

    // The tail's and the opening's runs read the picture alone.
    const double shift = video != nullptr ? source.origin_when_reading({video->index}) - origin : 0.0;

    // Where a frame of the source ends, in the container's time.
    const auto frame_end = [&](const PacketEntry& packet) {
        const double length = packet.duration && *packet.duration > 0 ? *packet.duration : frame_length(fps);
        return *packet.pts - origin + length;
    };

    for (const double absolute : keyframe_times) {
        const double t = absolute - origin;
        if (t + kSplitTolerance < cover) continue;
        // The key packet of this frame, and whether the tail can start with it.
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            if (packets[i]->key && std::fabs(*packets[i]->pts - absolute) < kSameFrame) {
                found = i;
                break;
            }
        }
        if (!found) continue;
        const PacketEntry& key = *packets[*found];
        if (later_min[*found + 1] < *key.pts - 0.000001) continue;  // leading pictures: open GOP

        SplitPlan plan;
        plan.split = *key.pts - origin;
        plan.needs_bridge = plan.split > cover + frame_length(fps);
        const double decode_time = (key.dts ? *key.dts : *key.pts) - origin;
        plan.tail_from = decode_time - shift - kSameFrame;
        plan.source_shift = shift;
        plan.tail_frames = packets.size() - *found;
        plan.tail_end = plan.split;
        for (std::size_t i = *found; i < packets.size(); ++i) plan.tail_end = std::max(plan.tail_end, frame_end(*packets[i]));
        return plan;
    }

    // No key frame from which a copy decodes whole follows the cover (a single key frame, or open
    // GOPs throughout): the opening runs on to the picture's end and nothing is copied.
    SplitPlan plan;
    plan.split = cover;
    for (const PacketEntry* packet : packets) plan.split = std::max(plan.split, frame_end(*packet));
    plan.needs_bridge = plan.split > cover + frame_length(fps);
    plan.source_shift = shift;
    plan.tail_end = plan.split;
    return plan;
}

SelfCheckReading self_check_reading(const SplitPlan& plan, const std::vector<double>& keyframe_times,
                                    const PacketListing& source) {
    const double origin = source.origin();
    // The seek for the end lands on the key frame at or before it: at most the longest stretch
    // between two key frames (or from the last one to the end) earlier.
    double longest = keyframe_times.empty() ? plan.tail_end : plan.tail_end - (keyframe_times.back() - origin);
    for (std::size_t i = 1; i < keyframe_times.size(); ++i)
        longest = std::max(longest, keyframe_times[i] - keyframe_times[i - 1]);
    // The head holds the joint and the first packet of each stream (a sound may start late).
    double head = plan.split;
    for (const StreamEntry& stream : source.streams)
        if (stream.start_time) head = std::max(head, *stream.start_time - origin);
    SelfCheckReading reading;
    reading.head_seconds = head + kCheckMargin;
    reading.tail_from = plan.tail_end - kCheckMargin;
    // A muxer may start the file's own times later than 0 (MPEG-TS by 1.4 s): that much slack too.
    reading.gap = longest + kCheckMargin;
    return reading;
}

void add_source_picture_reader(std::vector<std::string>& args, const PacketListing& source) {
    std::vector<int> sound;
    for (const StreamEntry& stream : source.streams)
        if (stream.codec_type == "audio") sound.push_back(stream.index);
    if (sound.empty() || source.origin_when_reading(sound) <= source.origin()) return;
    args.insert(args.end(), {"-map", "1:v:0", "-c", "copy", "-f", "null", "-"});
}

VideoResult<void> check_joined_video(const PacketListing& joined, const SplitPlan& plan, double fps) {
    const double frame = frame_length(fps);
    const std::optional<StreamSpan> span = stream_span(joined, "video", frame);
    if (!span) return std::unexpected(check_failed("拼接后的文件没有视频"));
    // The opening runs to the tail's first frame, in whole frames (FFmpeg rounds to the nearest).
    const double intro_frames = std::round(plan.split * fps);
    const double promised_frames = intro_frames + static_cast<double>(plan.tail_frames);
    const double promised_duration = plan.tail_end;
    // A listing of the file's two ends alone counts the frames by the container's own count.
    const StreamEntry* video = joined.first_stream("video");
    const std::size_t frame_count = video->frame_count.value_or(span->packets);
    const double frames = static_cast<double>(frame_count);
    if (std::fabs(frames - promised_frames) > 1.0 || std::fabs(span->duration() - promised_duration) > frame + kTimeSlack) {
        return std::unexpected(check_failed(fmt::format("拼接后的视频有 {} 帧、{} 秒，应为 {} 帧、{} 秒", frame_count,
                                                        seconds_text(span->duration()), promised_frames,
                                                        seconds_text(promised_duration))));
    }
    if (!span->dts_rising) return std::unexpected(check_failed("拼接后视频的时间戳不是递增的"));
    return {};
}

VideoResult<void> check_output_against_source(const PacketListing& output, const PacketListing& source, double fps) {
    const double frame = frame_length(fps);
    const std::optional<StreamSpan> out_video = stream_span(output, "video", frame);
    const std::optional<StreamSpan> src_video = stream_span(source, "video", frame);
    if (!out_video || !src_video) return std::unexpected(check_failed("输出文件没有视频"));
    const double src_origin = source.origin();
    // The output's video starts where the source's container starts; shifts that a muxer applies
    // to the whole file cancel out by measuring from the output's first video frame.
    const double expected_video = src_video->end - src_origin;
    if (std::fabs(out_video->duration() - expected_video) > frame + kTimeSlack)
        return std::unexpected(check_failed(fmt::format("输出视频长 {} 秒，源视频长 {} 秒", seconds_text(out_video->duration()),
                                                        seconds_text(expected_video))));
    if (!out_video->dts_rising) return std::unexpected(check_failed("输出视频的时间戳不是递增的"));
    const std::optional<int> src_turn = quarter_turn(source.first_stream("video")->rotation);
    const std::optional<int> out_turn = quarter_turn(output.first_stream("video")->rotation);
    if (src_turn != out_turn)
        return std::unexpected(check_failed(fmt::format("输出视频旋转 {} 度，源视频旋转 {} 度", out_turn.value_or(-1),
                                                        src_turn.value_or(-1))));

    const std::optional<StreamSpan> src_audio = stream_span(source, "audio", 0.0);
    const std::optional<StreamSpan> out_audio = stream_span(output, "audio", 0.0);
    if (!src_audio) return {};
    if (!out_audio) return std::unexpected(check_failed("输出文件缺少源视频的音频"));
    // An encoder's priming and last partial frame may move either end by one audio frame.
    const double audio_slack = frame + 0.05;
    const double src_start = src_audio->start - src_origin;
    const double out_start = out_audio->start - out_video->start;
    const double src_end = src_audio->end - src_origin;
    const double out_end = out_audio->end - out_video->start;
    if (std::fabs(out_start - src_start) > audio_slack || std::fabs(out_end - src_end) > audio_slack)
        return std::unexpected(check_failed(fmt::format("输出音频位于 {}–{} 秒，源音频位于 {}–{} 秒", seconds_text(out_start),
                                                        seconds_text(out_end), seconds_text(src_start),
                                                        seconds_text(src_end))));
    if (!out_audio->dts_rising) return std::unexpected(check_failed("输出音频的时间戳不是递增的"));
    return {};
}

VideoResult<void> smart_copy_render(const std::string& ffmpeg, const RenderVideoRequest& request,
                                    const VideoMetadata& metadata, const VideoCodecInfo& codec,
                                    const PacketListing& source, const std::string& temp_dir,
                                    const OutputFolder& output_folder, const SourceSnapshot& inputs) {
    const std::string intro_path = path_join(temp_dir, "intro.ts");
    const std::string tail_path = path_join(temp_dir, "tail.ts");
    const std::string list_path = path_join(temp_dir, "concat.txt");

    const std::string cover_filter =
        build_cover_filter("[0:v]", "[vimgraw]", metadata.width, metadata.height, metadata.fps, request.imageFitMode,
                           metadata.colour);
    const std::string fps_text = format_fixed6(metadata.fps);
    const double cover = request.coverDuration;

    const VideoResult<std::string> ffprobe = find_tool("ffprobe");
    if (!ffprobe) return std::unexpected(ffprobe.error());
    // One listing of the source serves the split (its key flags), the refusals and the final check.
    const std::vector<double> times = keyframe_times(source);
    // A rotated source (a phone's portrait clip, stored landscape) keeps its stored orientation:
    // the opening is encoded that way and the output is given the source's display rotation.
    const StreamEntry* source_video = source.first_stream("video");
    const std::optional<double> degrees = source_video ? source_video->rotation : std::nullopt;
    const std::optional<int> turn = quarter_turn(degrees);
    if (!turn) return std::unexpected(refusal(rotated_source_text(*degrees)));
    const std::optional<RotationArguments> rotation =
        rotation_arguments(*turn, probe_tool_version(ffmpeg).major, request.outputPath);
    if (!rotation) return std::unexpected(refusal(rotation_not_kept_text(*turn, request.outputPath)));

    const VideoResult<SplitPlan> plan = plan_split(times, source, cover, metadata.fps);
    if (!plan) return std::unexpected(plan.error());
    // The fade pairs each frame of the image's last seconds with one of the source's from the
    // fade's start; a picture that begins later leaves FFmpeg waiting forever for the missing ones.
    if (request.mode == TransitionMode::Crossfade) {
        const double fade_start = std::max(cover - request.transitionDuration, 0.0);
        const std::optional<StreamSpan> video = stream_span(source, "video", frame_length(metadata.fps));
        const double first_picture = video ? video->start - source.origin() : 0.0;
        // Both as the opening's run counts them.
        if (fade_lacks_pictures(first_picture - plan->source_shift, fade_start - plan->source_shift, metadata.fps))
            return std::unexpected(refusal(late_picture_text(fade_start, first_picture)));
    }

    // Built upright (FFmpeg turns the source's pictures upright as it decodes them, and the cover
    // is fitted to the upright size), then turned back into the stored orientation. The turn comes
    // after the cover's 4:2:0 conversion: turning a 4:2:0 picture moves each plane whole, so the
    // turn a decoder applies gives back the upright picture sample for sample, whereas a cover
    // subsampled in the stored orientation would show its colour samples off the upright grid.
    const std::string graph = opening_in_stored_orientation(
        build_smart_copy_intro_filter(request.mode, cover_filter, fps_text, cover, request.transitionDuration,
                                      plan->split, plan->needs_bridge, plan->source_shift),
        *turn);
    const VideoResult<std::vector<std::string>> encoder = smart_copy_encoder_args(codec);
    if (!encoder) return std::unexpected(encoder.error());

    const char* bsf = nullptr;
    if (codec.codec_name == "h264") bsf = "h264_mp4toannexb";
    else if (codec.codec_name == "hevc" || codec.codec_name == "h265") bsf = "hevc_mp4toannexb";
    else return std::unexpected(refusal(unsupported_codec_text(codec.codec_name)));

    // The final file is made beside the output under a name of its own and replaces the output
    // only once it has passed its check, so a failure never spoils a file that stood there. It is
    // made before any run, so that a name the folder refuses ends the render before the work.
    VideoResult<OutputTemp> partial =
        output_folder.create_temp(kCoverOutputTag, path_extension(request.outputPath).value_or(""));
    if (!partial) return std::unexpected(partial.error());

    if (auto unchanged = inputs.check_unchanged(); !unchanged) return unchanged;
    // The tail's copy only reads the source and writes a file of its own, so it runs while the
    // opening encodes; the opening's failure still counts first.
    const auto run_intro = [&] {
        return run_ffmpeg(ffmpeg, smart_copy_intro_arguments(request.imagePath, request.videoPath, graph, *encoder, intro_path));
    };
    std::string list = concat_list_line(intro_path);
    if (plan->tail_frames > 0) {
        const auto [intro, tail] = run_side_by_side(
            run_intro,
            [&] { return run_ffmpeg(ffmpeg, smart_copy_tail_arguments(request.videoPath, plan->tail_from, bsf, tail_path)); });
        if (!intro) return std::unexpected(intro.error());
        if (!tail) return std::unexpected(tail.error());
        list += concat_list_line(tail_path);
    } else if (auto intro = run_intro(); !intro) {
        return std::unexpected(intro.error());
    }

    if (auto written = platform::write_file_bytes(list_path, list); !written)
        return std::unexpected(VideoError::io(written.error()));

    const SelfCheckReading reading = self_check_reading(*plan, times, source);

    const std::string partial_argument = ffmpeg_path_arg(partial->path());
    const auto finish = [&]() -> VideoResult<void> {
        if (auto unchanged = inputs.check_unchanged(); !unchanged) return unchanged;
        const std::vector<std::string> mux_args = smart_copy_mux_arguments(
            list_path, request.videoPath, request.audioStrategy, codec, request.outputPath, partial->path(), source,
            *rotation);
        if (auto ran = run_ffmpeg(ffmpeg, mux_args, {{partial_argument, partial->file()}}); !ran)
            return std::unexpected(ran.error());
        // The runs read the inputs by name: a file swapped or rewritten during one of them leaves
        // a result made of two files, which the checks below cannot tell from a good one.
        if (auto unchanged = inputs.check_unchanged(); !unchanged) return unchanged;

        const VideoResult<PacketListing> output =
            probe_packets_at_ends(*ffprobe, partial->path(), reading.head_seconds, reading.tail_from, reading.gap,
                                  {{partial_argument, partial->file()}});
        if (!output) return std::unexpected(output.error());
        if (auto checked = check_joined_video(*output, *plan, metadata.fps); !checked)
            return std::unexpected(checked.error());
        if (auto checked = check_output_against_source(*output, source, metadata.fps); !checked)
            return std::unexpected(checked.error());
        return {};
    };
    if (VideoResult<void> finished = finish(); !finished) return finished;
    return output_folder.put_in_place(std::move(*partial));
}

}  // namespace orvane::video
