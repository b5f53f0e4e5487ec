#include "video/smart_copy/render.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/files/file_contents.h"
#include "platform/files/path_rules.h"
#include "platform/files/path_status.h"
#include "platform/files/temp_folder.h"
#include "platform/files/temp_name.h"
#include "video/decimal.h"
#include "video/filter_graph.h"
#include "video/side_by_side.h"
#include "video/smart_copy/arguments.h"
#include "video/smart_copy/plan.h"
#include "video/smart_copy/rotation.h"
#include "video/smart_copy/self_check.h"
#include "video/smart_copy/source.h"
#include "video/tool_choice.h"
#include "video/tool_run.h"
#include "video/work_folders.h"

namespace orvane::video {

using platform::ffmpeg_path_arg;
using platform::path_extension;
using platform::path_join;

namespace {

VideoError refusal(std::string text) { return VideoError::invalid_duration(std::move(text)); }

}  // namespace

std::string smart_copy_temp_dir() { return platform::private_folder_path(kSmartCopyFolderPrefix); }

VideoResult<void> smart_copy_in_work_folder(const std::string& ffmpeg, const RenderVideoRequest& request,
                                            const VideoMetadata& metadata, const VideoCodecInfo& codec,
                                            const PacketListing& source, const std::string& work_folder,
                                            const OutputFolder& output_folder, const SourceSnapshot& inputs) {
    const std::string tail_path = path_join(work_folder, "tail.ts");
    const std::string list_path = path_join(work_folder, "concat.txt");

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

    VideoResult<SplitPlan> plan = plan_split(times, source, cover, metadata.fps);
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

    // Where it can, the final run reads the tail straight from the source, so the picture past the
    // split is copied once; otherwise the tail is copied into a file of its own first. The source
    // is named there by a link of this folder, so that its name never reaches the concat list.
    const std::optional<std::string> timescale =
        plan->tail_frames > 0 ? source_copy_timescale(codec, source) : std::nullopt;
    const std::string intro_path = path_join(work_folder, timescale ? "intro.mp4" : "intro.ts");
    const std::string source_link = path_join(work_folder, "source");
    if (timescale) {
        const auto target = platform::real_path(request.videoPath);
        if (!target) return std::unexpected(VideoError::io(target.error()));
        if (auto linked = platform::create_symbolic_link(*target, source_link); !linked)
            return std::unexpected(VideoError::io(linked.error()));
    }

    if (auto unchanged = inputs.check_unchanged(); !unchanged) return unchanged;
    const auto run_intro = [&] {
        return run_ffmpeg(ffmpeg, smart_copy_intro_arguments(request.imagePath, request.videoPath, graph, *encoder,
                                                             intro_path, timescale));
    };
    // A listing of the source's two ends cannot count the tail's frames: the count reads the whole
    // source, without listing it, while the opening encodes.
    std::size_t packet_count = 0;
    const auto run_count = [&]() -> VideoResult<void> {
        if (!source.unread) return {};
        VideoResult<std::size_t> counted = count_video_packets(*ffprobe, request.videoPath);
        if (!counted) return std::unexpected(counted.error());
        packet_count = *counted;
        return {};
    };
    // The tail's copy and the count only read the source (the copy writes a file of its own), so
    // they run while the opening encodes; the opening's failure still counts first.
    std::string list;
    if (plan->tail_frames == 0) {
        if (auto intro = run_intro(); !intro) return std::unexpected(intro.error());
        list = concat_list_line(intro_path);
    } else if (timescale) {
        const auto [intro, counted] = run_side_by_side(run_intro, run_count);
        if (!intro) return std::unexpected(intro.error());
        if (!counted) return std::unexpected(counted.error());
        list = source_copy_list(intro_path, source_link, plan->key_time);
    } else {
        const auto [intro, tail] = run_side_by_side(run_intro, [&]() -> VideoResult<void> {
            if (auto copied = run_ffmpeg(ffmpeg, smart_copy_tail_arguments(request.videoPath, plan->tail_from, bsf, tail_path));
                !copied)
                return copied;
            return run_count();
        });
        if (!intro) return std::unexpected(intro.error());
        if (!tail) return std::unexpected(tail.error());
        list = concat_list_line(intro_path) + concat_list_line(tail_path);
    }
    if (source.unread && plan->tail_frames > 0)
        plan->tail_frames = packet_count > plan->packets_before_tail ? packet_count - plan->packets_before_tail : 0;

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
