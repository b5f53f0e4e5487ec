#include "video/hires_audio.h"

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "platform/text/json_text.h"
#include "video/decimal.h"
#include "video/ffprobe_records.h"
#include "video/input_file.h"
#include "video/output_container.h"
#include "video/output_file.h"
#include "video/output_preparation.h"
#include "platform/files/path_rules.h"
#include "video/render_request.h"
#include "video/side_by_side.h"
#include "video/smart_copy/rotation.h"
#include "video/source_snapshot.h"
#include "video/tool_choice.h"
#include "video/tool_run.h"
#include "video/video_probe.h"
#include "platform/text/unicode_trim.h"

namespace orvane::video {

using platform::path_extension;
using platform::ffmpeg_path_arg;
using platform::trim_unicode_white_space;

namespace {

constexpr std::string_view kNotMatroska = "HiRes 输出固定为 .mkv，以保留 FLAC 并避免 MP4 兼容性问题";
constexpr std::string_view kOutputExists = "输出文件已存在: ";
constexpr std::string_view kNoSound = "HiRes 需要源视频带有音轨，此视频没有音频";
constexpr std::uint32_t kUnreadableRate = 48000;

}  // namespace

VideoResult<void> check_hires_rotation(std::optional<double> degrees, std::uint32_t ffmpeg_major) {
    if (ffmpeg_major >= 7 || quarter_turn(degrees) == 0) return {};
    return std::unexpected(VideoError::invalid_duration(hires_rotation_not_kept_text(*degrees)));
}

VideoResult<void> validate_hires_output_extension(const std::string& path) {
    if (output_container(path, ExtensionReading::Trimmed) != OutputContainer::Matroska)
        return std::unexpected(VideoError::invalid_output_path(std::string(kNotMatroska)));
    return {};
}

std::optional<std::uint32_t> read_sample_rate(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::uint32_t source_sample_rate(const AudioProbeOutput& probe) {
    if (!probe.streams || probe.streams->empty()) return kUnreadableRate;
    const auto& first = probe.streams->front();
    if (!first.sample_rate) return kUnreadableRate;
    return read_sample_rate(*first.sample_rate).value_or(kUnreadableRate);
}

std::uint32_t target_sample_rate(std::uint32_t source_rate, bool force_upsample) {
    if (source_rate < 48000) return 96000;
    if (force_upsample) return 96000;
    if (source_rate >= 96000) return source_rate;
    return 48000;
}

std::string hires_output_extension(const std::string& final_path) {
    const auto extension = path_extension(final_path);
    if (!extension || trim_unicode_white_space(*extension).empty()) return "mp4";
    return *extension;
}

std::vector<std::string> flac_encode_arguments(const std::string& video, std::uint32_t target_rate,
                                               const std::string& temp_flac, std::optional<int> stream_index) {
    // The stream FFmpeg would take on its own, named by its index so that the rate and the start
    // read of it are surely the encoded one's. Without any, "0:a:0" lets FFmpeg say so.
    const std::string map = stream_index ? fmt::format("0:{}", *stream_index) : std::string("0:a:0");
    return {"-y", "-i", ffmpeg_path_arg(video), "-map", map, "-vn", "-c:a", "flac", "-sample_fmt", "s32",
            "-ar", std::to_string(target_rate), "-compression_level", "8", ffmpeg_path_arg(temp_flac)};
}

const StreamEntry* hires_audio_stream(const PacketListing& source) {
    // FFmpeg's own choice for an output without a stream map: each audio stream scores its channel
    // count, plus 5000000 when it has the "default" disposition; the highest score above 0 wins,
    // the first of equal ones. (FFmpeg also ranks a stream that
    // gave no packets while it probed the file below all others; ffprobe does not tell that.)
    const StreamEntry* best = nullptr;
    long long best_score = 0;
    for (const StreamEntry& stream : source.streams) {
        if (stream.codec_type != "audio") continue;
        long long score = stream.channels.value_or(0) + (stream.default_disposition ? 5000000LL : 0LL);
        if (score > best_score) {
            best_score = score;
            best = &stream;
        }
    }
    return best;
}

double hires_audio_offset(const PacketListing& source) {
    const StreamEntry* video = source.first_stream("video");
    const StreamEntry* audio = hires_audio_stream(source);
    if (video == nullptr || audio == nullptr || !audio->start_time) return 0.0;
    return *audio->start_time - source.origin_when_reading({video->index});
}

VideoResult<double> probe_hires_audio_offset(const MediaTools& tools, const std::string& video) {
    const VideoResult<std::string>& ffprobe = tools.ffprobe;
    if (!ffprobe) return std::unexpected(ffprobe.error());
    auto starts = probe_stream_starts(*ffprobe, video);
    if (!starts) return std::unexpected(std::move(starts.error()));
    return hires_audio_offset(*starts);
}

HiresSourceFacts hires_source_facts(const PacketListing& starts) {
    AudioProbeOutput rate_probe;
    rate_probe.streams.emplace();
    const StreamEntry* audio = hires_audio_stream(starts);
    if (audio != nullptr) rate_probe.streams->push_back(AudioProbeStream{audio->sample_rate});
    HiresSourceFacts facts{source_sample_rate(rate_probe), hires_audio_offset(starts), std::nullopt};
    if (audio != nullptr) facts.stream_index = audio->index;
    return facts;
}

VideoResult<HiresSourceFacts> probe_hires_source(const MediaTools& tools, const std::string& video) {
    const VideoResult<std::string>& ffprobe = tools.ffprobe;
    if (!ffprobe) return std::unexpected(ffprobe.error());
    auto starts = probe_stream_starts(*ffprobe, video);
    if (!starts) return std::unexpected(std::move(starts.error()));
    return hires_source_facts(*starts);
}

std::vector<std::string> hires_mux_arguments(const std::string& video, const std::string& temp_flac,
                                             const std::string& temp_output, double audio_offset) {
    // The container is named rather than guessed, so an extension such as "mkv " that the check
    // accepts still muxes.
    return {"-y",    "-i",    ffmpeg_path_arg(video),    "-itsoffset", format_fixed6(audio_offset),
            "-i",    ffmpeg_path_arg(temp_flac),         "-map",       "0:v:0",
            "-map",  "1:a:0", "-c:v",                    "copy",       "-c:a",
            "copy",  "-f",    "matroska",                ffmpeg_path_arg(temp_output)};
}

std::vector<std::string> hires_picture_check_arguments(const std::string& temp_output) {
    return {"-v",         "error", "-select_streams", "v:0", "-read_intervals", "%+#1", "-show_entries",
            "packet=pts", "-of",   "json",            ffmpeg_path_arg(temp_output)};
}

bool lists_a_packet(std::string_view ffprobe_answer) {
    const auto read = platform::read_json(ffprobe_answer);
    if (!read || !read->is_object()) return false;
    const Json& answer = *read;
    const auto packets = answer.find("packets");
    return packets != answer.end() && packets->is_array() && !packets->empty();
}

VideoResult<std::uint32_t> probe_audio_sample_rate(const MediaTools& tools, const std::string& video) {
    const VideoResult<std::string>& ffprobe = tools.ffprobe;
    if (!ffprobe) return std::unexpected(ffprobe.error());
    const std::vector<std::string> arguments = {"-v",           "error", "-select_streams", "a:0",
                                                "-show_entries", "stream=sample_rate", "-of", "json",
                                                ffmpeg_path_arg(video)};
    auto output = capture_tool_output(*ffprobe, arguments);
    if (!output) return std::unexpected(std::move(output.error()));
    auto probe = parse_audio_probe_output(*output);
    if (!probe) return std::unexpected(VideoError::json(std::move(probe.error())));
    return source_sample_rate(*probe);
}

HiresJobSteps default_hires_job_steps() {
    return HiresJobSteps{
        .run_ffmpeg = [](const std::string& executable, const std::vector<std::string>& arguments,
                         const std::vector<ToolFile>& files) { return run_ffmpeg(executable, arguments, files); },
        .replace_source = [](const platform::FolderHandle& folder, const std::string& from,
                             const std::string& to) { return folder.rename_replacing(from, to); },
        .move_to_new_name = [](const platform::FolderHandle& folder, const std::string& from,
                               const std::string& to) { return folder.rename_without_replacing(from, to); },
    };
}

namespace {

// The finished file at its final path: over the source by one rename, or under its new name.
VideoResult<std::string> put_hires_output_in_place(const OutputFolder& folder, OutputTemp& temp_output,
                                                   const std::string& final_path, bool overwrite,
                                                   const HiresJobSteps& steps) {
    if (overwrite) {
        // One rename replaces the source: it is never removed first, so a failure here leaves it whole.
        if (auto replaced = steps.replace_source(folder.handle(), temp_output.name(), folder.output_name());
            !replaced) {
            const std::string kept = temp_output.keep();
            return std::unexpected(VideoError::io(platform::OsError::without_code(
                fmt::format("cannot replace {}: {}; the original is unchanged and the new file is kept at {}",
                            final_path, replaced.error().text(), kept))));
        }
        (void)temp_output.keep();  // it is the file at the final path now
        return std::string(final_path);
    }

    if (auto moved = steps.move_to_new_name(folder.handle(), temp_output.name(), folder.output_name()); !moved) {
        // Something took the name while the job ran; it is left as it is.
        if (moved.error().code == EEXIST)
            return std::unexpected(VideoError::invalid_output_path(std::string(kOutputExists) + final_path));
        return std::unexpected(VideoError::io(std::move(moved.error())));
    }
    (void)temp_output.keep();
    return std::string(final_path);
}

}  // namespace

VideoResult<std::string> render_hires_audio(const MediaTools& tools, std::string video, std::string output,
                                            bool overwrite, bool force_upsample,
                                            std::optional<platform::FileIdentity> authorized_folder) {
    return render_hires_audio_with(tools, std::move(video), std::move(output), overwrite, force_upsample,
                                   default_hires_job_steps(), authorized_folder);
}

VideoResult<std::string> render_hires_audio(std::string video, std::string output, bool overwrite,
                                            bool force_upsample, std::optional<platform::FileIdentity> authorized_folder) {
    return render_hires_audio(choose_media_tools(), std::move(video), std::move(output), overwrite, force_upsample,
                              authorized_folder);
}

VideoResult<std::string> render_hires_audio_with(std::string video, std::string output, bool overwrite,
                                                 bool force_upsample, const HiresJobSteps& steps,
                                                 std::optional<platform::FileIdentity> authorized_folder) {
    return render_hires_audio_with(choose_media_tools(), std::move(video), std::move(output), overwrite,
                                   force_upsample, steps, authorized_folder);
}

VideoResult<std::string> render_hires_audio_with(const MediaTools& tools, std::string video, std::string output,
                                                 bool overwrite, bool force_upsample, const HiresJobSteps& steps,
                                                 std::optional<platform::FileIdentity> authorized_folder) {
    const VideoResult<std::string>& ffmpeg = tools.ffmpeg;
    if (!ffmpeg) return std::unexpected(ffmpeg.error());

    // FFmpeg would wait forever on a FIFO or device.
    if (auto readable = check_input_file(video); !readable) return std::unexpected(std::move(readable.error()));

    const std::string& final_path = overwrite ? video : output;

    if (auto valid = validate_hires_output_extension(final_path); !valid) return std::unexpected(valid.error());
    // Held from here to the final move: every file of the job is made, written, read, removed and
    // moved inside this folder, whatever becomes of its path meanwhile.
    auto folder = prepare_output(final_path, {.existing_text = overwrite ? std::nullopt : std::optional(kOutputExists)},
                                 authorized_folder);
    if (!folder) return std::unexpected(std::move(folder.error()));

    // The source as the first reading finds it; every later run must find it so, and in place
    // only that file is ever replaced.
    auto snapshot = SourceSnapshot::take({video});
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    // One look at the source gives both its rate and where its sound starts; beside it the video
    // probe, whose refusals the job shares: copying the picture of a source without a readable one
    // would write a file that nothing can play.
    auto [source, picture] = run_side_by_side([&] { return probe_hires_source(tools, video); },
                                              [&] { return probe_video(tools, video); });
    if (!picture) return std::unexpected(std::move(picture.error()));
    if (!source) return std::unexpected(std::move(source.error()));
    // Without a sound FFmpeg's encode would fail with pages of its own text.
    if (!source->stream_index) return std::unexpected(VideoError::invalid_duration(std::string(kNoSound)));
    // The picture is copied: a rotation the Matroska muxer cannot write would leave it on its side.
    if (auto kept = check_hires_rotation(picture->rotation, probe_tool_version(*ffmpeg).major); !kept)
        return std::unexpected(std::move(kept.error()));
    const std::uint32_t target_rate = target_sample_rate(source->source_rate, force_upsample);

    // Both files are made before FFmpeg writes to them: an existing file or a planted link under
    // either name stops the job instead of being written through. Each goes with the job unless
    // it is put in place.
    auto temp_flac = folder->create_temp(kHiresAudioTag, "flac");
    if (!temp_flac) return std::unexpected(std::move(temp_flac.error()));
    auto temp_output = folder->create_temp(kHiresOutputTag, hires_output_extension(final_path));
    if (!temp_output) return std::unexpected(std::move(temp_output.error()));
    const std::string flac_argument = ffmpeg_path_arg(temp_flac->path());
    const std::string output_argument = ffmpeg_path_arg(temp_output->path());

    auto finish = [&]() -> VideoResult<void> {
        const auto encode = [&] {
            return steps.run_ffmpeg(*ffmpeg,
                                    flac_encode_arguments(video, target_rate, temp_flac->path(), source->stream_index),
                                    {{flac_argument, temp_flac->file()}});
        };
        const auto mux = [&] {
            return steps.run_ffmpeg(*ffmpeg,
                                    hires_mux_arguments(video, temp_flac->path(), temp_output->path(),
                                                        source->audio_offset),
                                    {{flac_argument, temp_flac->file()}, {output_argument, temp_output->file()}});
        };
        // A source swapped or rewritten during a run leaves a file made of two, which is told as
        // that before any check of the file itself.
        if (auto ran = run_between_checks(*snapshot, encode, mux); !ran) return ran;
        const VideoResult<std::string>& ffprobe = tools.ffprobe;
        if (!ffprobe) return std::unexpected(ffprobe.error());
        // A result ffprobe cannot read at all holds no picture either.
        auto pictures = capture_tool_output(*ffprobe, hires_picture_check_arguments(temp_output->path()),
                                            {{output_argument, temp_output->file()}});
        if (!pictures || !lists_a_packet(*pictures)) return std::unexpected(VideoError::no_video_stream(video));
        if (auto reached = folder->check_still_reached(); !reached) return reached;
        // The new file keeps who may read the one it replaces; a new name gets the usual mode.
        if (auto mode = folder->take_output_mode(*temp_output); !mode) return mode;
        // Once more just before the move: in place it must replace the very file the runs read.
        return snapshot->check_unchanged();
    };
    if (auto written = finish(); !written) return std::unexpected(std::move(written.error()));

    return put_hires_output_in_place(*folder, *temp_output, final_path, overwrite, steps);
}

}  // namespace orvane::video
