#include "video/smart_copy/render.h"

#include <algorithm>
#include <optional>
#include <vector>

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
                                            ListingWithTheRest reading, const std::string& work_folder,
                                            const OutputFolder& output_folder, const SourceSnapshot& inputs,
                                            const CoverImage& cover_image) {
    const PacketListing& source = reading.listing;
    const std::string tail_path = path_join(work_folder, "tail.ts");

    const std::string cover_filter =
        build_cover_filter("[0:v]", "[vimgraw]", metadata.width, metadata.height, metadata.fps, request.imageFitMode,
                           metadata.colour);
    const std::string fps_text = format_fixed6(metadata.fps);
    const double cover = request.coverDuration;

    const VideoResult<std::string> ffprobe = find_tool("ffprobe");
    if (!ffprobe) return std::unexpected(ffprobe.error());
    // The head of the source's listing (or the whole of it) serves the split (its key flags) and
    // the refusals; the rest is read while the opening encodes, for the final check.
    std::vector<double> times = keyframe_times(source);
    // A rotated source (a phone's portrait clip, stored landscape) keeps its stored orientation:
    // the opening is encoded that way and the output is given the source's display rotation.
    const StreamEntry* source_video = source.first_stream("video");
    const std::optional<double> degrees = source_video ? source_video->rotation : std::nullopt;
    const std::optional<int> turn = quarter_turn(degrees);
    if (!turn) return std::unexpected(refusal(rotated_source_text(*degrees)));
    const std::optional<RotationArguments> rotation =
        rotation_arguments(*turn, probe_tool_version(ffmpeg).major, request.outputPath);
    if (!rotation) return std::unexpected(refusal(rotation_not_kept_text(*turn, request.outputPath)));

    // A file cut short (a partial download, whose index claims the whole length) ends its sound
    // with its picture: that is said before the split, which would only find the cover longer
    // than the picture. A picture that ends under a sound going on is the split's to refuse.
    if (const std::optional<StreamSpan> video = stream_span(source, "video", frame_length(metadata.fps));
        video && picture_ends_before_cover(video->end - source.origin(), cover, metadata.fps)) {
        const std::optional<StreamSpan> sound = stream_span(source, "audio", 0.0);
        if (!sound || sound->end - source.origin() < cover)
            return std::unexpected(
                refusal(early_picture_end_text(cover, video->end - source.origin(), metadata.duration)));
    }
    VideoResult<SplitPlan> plan = plan_split(times, source, cover, metadata.fps);
    if (!plan) return std::unexpected(plan.error());
    // The opening shows the source's picture from the cover's end (from the fade's start): a
    // picture that ends sooner (a partial download, whose index claims the whole length) leaves
    // nothing to show, and FFmpeg's crossfade waits for it for ever.
    if (const std::optional<StreamSpan> video = stream_span(source, "video", frame_length(metadata.fps));
        video && picture_ends_before_cover(video->end - source.origin(), cover, metadata.fps))
        return std::unexpected(refusal(early_picture_end_text(cover, video->end - source.origin(), metadata.duration)));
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
    // An interlaced H.264 source's opening is coded in fields as its copied rest is (libx265
    // codes no interlaced pictures from woven ones: an HEVC opening stays as it was).
    const FieldOrder fields = codec.codec_name == "h264" ? metadata.fields : FieldOrder::Progressive;
    const std::string graph = with_field_order(
        opening_in_stored_orientation(
            build_smart_copy_intro_filter(request.mode, cover_filter, fps_text, cover, request.transitionDuration,
                                          plan->intro_end, plan->needs_bridge, plan->source_shift),
            *turn),
        fields);
    VideoResult<std::vector<std::string>> encoder = smart_copy_encoder_args(codec);
    if (!encoder) return std::unexpected(encoder.error());
    for (std::string& arg : field_coding_args(fields)) encoder->push_back(std::move(arg));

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

    // The final run starts now and waits for its concat list, which only the opening's end
    // completes: its start then costs no time of its own. It opens nothing before the list comes.
    const std::string partial_argument = ffmpeg_path_arg(partial->path());
    // Every FFmpeg run's deadline counts from the source's length: none works through more of it.
    const double media_seconds = metadata.duration;
    VideoResult<StartedTool> mux = StartedTool::ffmpeg_fed_on_input(
        ffmpeg,
        smart_copy_mux_arguments(request.videoPath, request.audioStrategy, codec, request.outputPath, partial->path(),
                                 source, *rotation),
        {{partial_argument, partial->file()}}, media_seconds);
    if (!mux) return std::unexpected(mux.error());

    if (auto unchanged = inputs.check_unchanged(); !unchanged) return unchanged;
    const auto run_intro = [&] {
        return run_ffmpeg(ffmpeg,
                          smart_copy_intro_arguments(request.imagePath, request.videoPath, graph, *encoder, intro_path,
                                                     timescale, cover_image.decoder),
                          {}, media_seconds);
    };
    // Beside the opening, whatever only reads the source: the tail's copy (into a file of its
    // own), the rest of the listing, and the count of the picture's packets that a listing of the
    // two ends cannot give; then the split again from the completed listing, and the start of the
    // self-check's reading, which then waits for the result. They run on this thread, which must
    // finish that reading; the opening runs on its own. The opening's failure still counts first.
    std::optional<PendingEndsListing> pending_check;
    const auto read_beside = [&]() -> VideoResult<void> {
        if (plan->tail_frames > 0 && !timescale) {
            if (auto copied = run_ffmpeg(ffmpeg, smart_copy_tail_arguments(request.videoPath, plan->tail_from, bsf, tail_path),
                                         {}, media_seconds);
                !copied)
                return copied;
        }
        if (auto completed = complete_smart_copy_source(*ffprobe, request.videoPath, reading); !completed)
            return completed;
        std::size_t packet_count = 0;
        if (reading.listing.unread) {
            VideoResult<std::size_t> counted = count_video_packets(*ffprobe, request.videoPath);
            if (!counted) return std::unexpected(counted.error());
            packet_count = *counted;
        }

        // Where the tail ends and what it holds. The opening and the tail are made from the
        // head's split; a listing that places them otherwise cannot be checked against them.
        times = keyframe_times(source);
        VideoResult<SplitPlan> completed = plan_split(times, source, cover, metadata.fps);
        if (!completed) return std::unexpected(completed.error());
        if (completed->split != plan->split || completed->key_time != plan->key_time ||
            completed->needs_bridge != plan->needs_bridge || completed->tail_from != plan->tail_from ||
            completed->source_shift != plan->source_shift || (completed->tail_frames > 0) != (plan->tail_frames > 0))
            return std::unexpected(smart_copy_check_failed("源视频的完整读取与开头的读取不一致"));
        plan = std::move(completed);
        if (source.unread)
            plan->tail_frames = packet_count > plan->packets_before_tail ? packet_count - plan->packets_before_tail : 0;

        const SelfCheckReading check_reading = self_check_reading(*plan, times, source);
        VideoResult<PendingEndsListing> started =
            PendingEndsListing::start(*ffprobe, partial->path(), check_reading.head_seconds, check_reading.tail_from,
                                      check_reading.gap, {{partial_argument, partial->file()}});
        if (!started) return std::unexpected(started.error());
        pending_check.emplace(std::move(*started));
        return {};
    };
    const auto [beside, intro] = run_side_by_side(read_beside, run_intro);
    // A source cut short while it was read stops a run, or lets it run dry until it is killed:
    // the change is the cause to report.
    if (!intro || !beside)
        if (auto unchanged = inputs.check_unchanged(); !unchanged) return unchanged;
    if (!intro) return std::unexpected(intro.error());
    if (!beside) return std::unexpected(beside.error());
    std::string list = concat_list_line(intro_path);
    if (timescale) list = source_copy_list(intro_path, source_link, plan->split, plan->key_time);
    // The opening's whole frames may end before the split: its last one lasts to it, so the tail
    // keeps its own time against the sound.
    else if (plan->tail_frames > 0) list += "duration " + format_fixed6(plan->split) + "\n" + concat_list_line(tail_path);

    const auto finish = [&]() -> VideoResult<void> {
        if (auto unchanged = inputs.check_unchanged(); !unchanged) return unchanged;
        if (auto ran = mux->finish(list); !ran) {
            if (auto unchanged = inputs.check_unchanged(); !unchanged) return unchanged;
            return std::unexpected(ran.error());
        }
        // The runs read the inputs by name: a file swapped or rewritten during one of them leaves
        // a result made of two files, which the checks below cannot tell from a good one.
        if (auto unchanged = inputs.check_unchanged(); !unchanged) return unchanged;

        const VideoResult<PacketListing> output = pending_check->finish();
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
