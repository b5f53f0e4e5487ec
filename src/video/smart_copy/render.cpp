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

// What the render was given, as every stage reads it.
struct SmartCopyCall {
    const std::string& ffmpeg;
    const VideoResult<std::string>& ffprobe;
    const RenderVideoRequest& request;
    const VideoMetadata& metadata;
    const VideoCodecInfo& codec;
    const SourceSnapshot& inputs;
    const CoverImage& cover_image;
};

// What passes from stage to stage: the plan settled before any run, which the reading beside the
// opening completes (the listing, its key frames, the split made again from them). The opening's
// thread reads only what the reading leaves alone (the graph, the encoder, the paths).
struct SmartCopyWork {
    ListingWithTheRest reading;
    std::string ffprobe;
    std::vector<double> times;
    RotationArguments rotation;
    SplitPlan plan;
    std::string graph;
    std::vector<std::string> encoder;
    const char* bsf = nullptr;
    // Set where the final run reads the tail straight from the source.
    std::optional<std::string> timescale;
    std::string intro_path;
    std::string tail_path;
    std::string source_link;
    // Every FFmpeg run's deadline counts from the source's length: none works through more of it.
    double media_seconds = 0;
};

// A file cut short (a partial download, whose index claims the whole length) ends its sound with
// its picture: that is said before the split, which would only find the cover longer than the
// picture. A picture that ends under a sound going on is the split's to refuse.
VideoResult<void> refuse_cut_short_file(const SmartCopyCall& call, const PacketListing& source) {
    const VideoMetadata& metadata = call.metadata;
    const double cover = call.request.coverDuration;
    const std::optional<StreamSpan> video = stream_span(source, "video", frame_length(metadata.fps));
    if (!video || !picture_ends_before_cover(video->end - source.origin(), cover, metadata.fps)) return {};
    const std::optional<StreamSpan> sound = stream_span(source, "audio", 0.0);
    if (sound && sound->end - source.origin() >= cover) return {};
    return std::unexpected(refusal(early_picture_end_text(cover, video->end - source.origin(), metadata.duration)));
}

// The opening shows the source's picture from the cover's end (from the fade's start): a picture
// that ends sooner (a partial download, whose index claims the whole length) leaves nothing to
// show, and FFmpeg's crossfade waits for it for ever.
VideoResult<void> refuse_missing_pictures(const SmartCopyCall& call, const PacketListing& source,
                                          const SplitPlan& plan) {
    const VideoMetadata& metadata = call.metadata;
    const double cover = call.request.coverDuration;
    if (const std::optional<StreamSpan> video = stream_span(source, "video", frame_length(metadata.fps));
        video && picture_ends_before_cover(video->end - source.origin(), cover, metadata.fps))
        return std::unexpected(refusal(early_picture_end_text(cover, video->end - source.origin(), metadata.duration)));
    // The fade pairs each frame of the image's last seconds with one of the source's from the
    // fade's start; a picture that begins later leaves FFmpeg waiting forever for the missing ones.
    if (call.request.mode == TransitionMode::Crossfade) {
        const double fade_start = std::max(cover - call.request.transitionDuration, 0.0);
        const std::optional<StreamSpan> video = stream_span(source, "video", frame_length(metadata.fps));
        const double first_picture = video ? video->start - source.origin() : 0.0;
        // Both as the opening's run counts them.
        if (fade_lacks_pictures(first_picture - plan.source_shift, fade_start - plan.source_shift, metadata.fps))
            return std::unexpected(refusal(late_picture_text(fade_start, first_picture)));
    }
    return {};
}

// The opening's graph and encoder, and the filter that turns the stream form for the tail's copy.
VideoResult<void> plan_opening(const SmartCopyCall& call, int turn, const std::string& cover_filter,
                               SmartCopyWork& work) {
    const RenderVideoRequest& request = call.request;
    const VideoMetadata& metadata = call.metadata;
    // Built upright (FFmpeg turns the source's pictures upright as it decodes them, and the cover
    // is fitted to the upright size), then turned back into the stored orientation. The turn comes
    // after the cover's 4:2:0 conversion: turning a 4:2:0 picture moves each plane whole, so the
    // turn a decoder applies gives back the upright picture sample for sample, whereas a cover
    // subsampled in the stored orientation would show its colour samples off the upright grid.
    // An interlaced H.264 source's opening is coded in fields as its copied rest is (libx265
    // codes no interlaced pictures from woven ones: an HEVC opening stays as it was).
    const FieldOrder fields = call.codec.codec_name == "h264" ? metadata.fields : FieldOrder::Progressive;
    const SplitPlan& plan = work.plan;
    work.graph = with_field_order(
        opening_in_stored_orientation(
            build_smart_copy_intro_filter(request.mode, cover_filter, format_fixed6(metadata.fps),
                                          request.coverDuration, request.transitionDuration, plan.intro_end,
                                          plan.needs_bridge, plan.source_shift),
            turn),
        fields);
    VideoResult<std::vector<std::string>> encoder = smart_copy_encoder_args(call.codec);
    if (!encoder) return std::unexpected(encoder.error());
    for (std::string& arg : field_coding_args(fields)) encoder->push_back(std::move(arg));
    work.encoder = std::move(*encoder);

    const std::string& codec_name = call.codec.codec_name;
    if (codec_name == "h264") work.bsf = "h264_mp4toannexb";
    else if (codec_name == "hevc" || codec_name == "h265") work.bsf = "hevc_mp4toannexb";
    else return std::unexpected(refusal(unsupported_codec_text(codec_name)));
    return {};
}

// The plan, before any run: the refusals, the split, the opening's graph and encoder, and where
// the final run takes the tail from.
VideoResult<SmartCopyWork> plan_smart_copy(const SmartCopyCall& call, ListingWithTheRest reading,
                                           const std::string& work_folder) {
    const RenderVideoRequest& request = call.request;
    const VideoMetadata& metadata = call.metadata;
    SmartCopyWork work{.reading = std::move(reading)};
    const PacketListing& source = work.reading.listing;
    work.tail_path = path_join(work_folder, "tail.ts");
    const std::string cover_filter = build_cover_filter("[0:v]", "[vimgraw]", metadata.width, metadata.height,
                                                        metadata.fps, request.imageFitMode, metadata.colour);

    if (!call.ffprobe) return std::unexpected(call.ffprobe.error());
    work.ffprobe = *call.ffprobe;
    // The head of the source's listing (or the whole of it) serves the split (its key flags) and
    // the refusals; the rest is read while the opening encodes, for the final check.
    work.times = keyframe_times(source);
    // A rotated source (a phone's portrait clip, stored landscape) keeps its stored orientation:
    // the opening is encoded that way and the output is given the source's display rotation.
    const StreamEntry* source_video = source.first_stream("video");
    const std::optional<double> degrees = source_video ? source_video->rotation : std::nullopt;
    const std::optional<int> turn = quarter_turn(degrees);
    if (!turn) return std::unexpected(refusal(rotated_source_text(*degrees)));
    std::optional<RotationArguments> rotation =
        rotation_arguments(*turn, probe_tool_version(call.ffmpeg).major, request.outputPath);
    if (!rotation) return std::unexpected(refusal(rotation_not_kept_text(*turn, request.outputPath)));
    work.rotation = std::move(*rotation);

    if (auto refused = refuse_cut_short_file(call, source); !refused) return std::unexpected(refused.error());
    VideoResult<SplitPlan> plan = plan_split(work.times, source, request.coverDuration, metadata.fps);
    if (!plan) return std::unexpected(plan.error());
    work.plan = *plan;
    if (auto refused = refuse_missing_pictures(call, source, work.plan); !refused)
        return std::unexpected(refused.error());
    if (auto planned = plan_opening(call, *turn, cover_filter, work); !planned) return std::unexpected(planned.error());

    // Where it can, the final run reads the tail straight from the source, so the picture past the
    // split is copied once; otherwise the tail is copied into a file of its own first. The source
    // is named there by a link of this folder, so that its name never reaches the concat list.
    work.timescale = work.plan.tail_frames > 0 ? source_copy_timescale(call.codec, source) : std::nullopt;
    work.intro_path = path_join(work_folder, work.timescale ? "intro.mp4" : "intro.ts");
    work.source_link = path_join(work_folder, "source");
    work.media_seconds = metadata.duration;
    return work;
}

// The final run, started ahead: it waits for its concat list, which only the opening's end
// completes, so its start then costs no time of its own (it saves an FFmpeg start per render). It
// opens nothing before the list comes.
VideoResult<StartedTool> start_final_run(const SmartCopyCall& call, const SmartCopyWork& work,
                                         const OutputTemp& partial) {
    const RenderVideoRequest& request = call.request;
    if (work.timescale) {
        const auto target = platform::real_path(request.videoPath);
        if (!target) return std::unexpected(VideoError::io(target.error()));
        if (auto linked = platform::create_symbolic_link(*target, work.source_link); !linked)
            return std::unexpected(VideoError::io(linked.error()));
    }
    return StartedTool::ffmpeg_fed_on_input(
        call.ffmpeg,
        smart_copy_mux_arguments(request.videoPath, request.audioStrategy, call.codec, request.outputPath,
                                 partial.path(), work.reading.listing, work.rotation),
        {{ffmpeg_path_arg(partial.path()), partial.file()}}, work.media_seconds);
}

// Beside the opening, whatever only reads the source: the tail's copy (into a file of its own),
// the rest of the listing, and the count of the picture's packets that a listing of the two ends
// cannot give; then the split again from the completed listing, and the start of the self-check's
// reading, which then waits for the result (so it must be finished on this thread; started here,
// it saves an ffprobe start per render).
VideoResult<PendingEndsListing> read_beside_opening(const SmartCopyCall& call, SmartCopyWork& work,
                                                    const OutputTemp& partial) {
    const std::string& video_path = call.request.videoPath;
    const PacketListing& source = work.reading.listing;
    SplitPlan& plan = work.plan;
    if (plan.tail_frames > 0 && !work.timescale) {
        if (auto copied = run_ffmpeg(call.ffmpeg, smart_copy_tail_arguments(video_path, plan.tail_from, work.bsf,
                                                                            work.tail_path),
                                     {}, work.media_seconds);
            !copied)
            return std::unexpected(copied.error());
    }
    if (auto completed = complete_smart_copy_source(work.ffprobe, video_path, work.reading); !completed)
        return std::unexpected(completed.error());
    std::size_t packet_count = 0;
    if (source.unread) {
        VideoResult<std::size_t> counted = count_video_packets(work.ffprobe, video_path);
        if (!counted) return std::unexpected(counted.error());
        packet_count = *counted;
    }

    // Where the tail ends and what it holds. The opening and the tail are made from the head's
    // split; a listing that places them otherwise cannot be checked against them.
    work.times = keyframe_times(source);
    VideoResult<SplitPlan> completed = plan_split(work.times, source, call.request.coverDuration, call.metadata.fps);
    if (!completed) return std::unexpected(completed.error());
    if (completed->split != plan.split || completed->key_time != plan.key_time ||
        completed->needs_bridge != plan.needs_bridge || completed->tail_from != plan.tail_from ||
        completed->source_shift != plan.source_shift || (completed->tail_frames > 0) != (plan.tail_frames > 0))
        return std::unexpected(smart_copy_check_failed("源视频的完整读取与开头的读取不一致"));
    plan = *completed;
    if (source.unread)
        plan.tail_frames = packet_count > plan.packets_before_tail ? packet_count - plan.packets_before_tail : 0;

    const SelfCheckReading check_reading = self_check_reading(plan, work.times, source);
    return PendingEndsListing::start(work.ffprobe, partial.path(), check_reading.head_seconds,
                                     check_reading.tail_from, check_reading.gap,
                                     {{ffmpeg_path_arg(partial.path()), partial.file()}});
}

// The opening, encoded on a thread of its own while this one reads beside it; gives the
// self-check's reading, started. The opening's failure counts first.
VideoResult<PendingEndsListing> run_opening(const SmartCopyCall& call, SmartCopyWork& work,
                                            const OutputTemp& partial) {
    if (auto unchanged = call.inputs.check_unchanged(); !unchanged) return std::unexpected(unchanged.error());
    const auto run_intro = [&] {
        return run_ffmpeg(call.ffmpeg,
                          smart_copy_intro_arguments(call.request.imagePath, call.request.videoPath, work.graph,
                                                     work.encoder, work.intro_path, work.timescale,
                                                     call.cover_image.decoder),
                          {}, work.media_seconds);
    };
    const auto read_beside = [&] { return read_beside_opening(call, work, partial); };
    auto [beside, intro] = run_side_by_side(read_beside, run_intro);
    // A source cut short while it was read stops a run, or lets it run dry until it is killed:
    // the change is the cause to report.
    if (!intro || !beside)
        if (auto unchanged = call.inputs.check_unchanged(); !unchanged) return std::unexpected(unchanged.error());
    if (!intro) return std::unexpected(intro.error());
    if (!beside) return std::unexpected(beside.error());
    return std::move(beside);
}

// The join: the concat list the final run reads.
std::string concat_list(const SmartCopyWork& work) {
    if (work.timescale)
        return source_copy_list(work.intro_path, work.source_link, work.plan.split, work.plan.key_time);
    std::string list = concat_list_line(work.intro_path);
    // The opening's whole frames may end before the split: its last one lasts to it, so the tail
    // keeps its own time against the sound.
    if (work.plan.tail_frames > 0)
        list += "duration " + format_fixed6(work.plan.split) + "\n" + concat_list_line(work.tail_path);
    return list;
}

// The final run let go on with its list, then the self-check of its result against the plan and
// the source.
VideoResult<void> join_and_check(const SmartCopyCall& call, const SmartCopyWork& work, StartedTool& mux,
                                 PendingEndsListing& pending_check) {
    const std::string list = concat_list(work);
    if (auto unchanged = call.inputs.check_unchanged(); !unchanged) return unchanged;
    if (auto ran = mux.finish(list); !ran) {
        if (auto unchanged = call.inputs.check_unchanged(); !unchanged) return unchanged;
        return std::unexpected(ran.error());
    }
    // The runs read the inputs by name: a file swapped or rewritten during one of them leaves a
    // result made of two files, which the checks below cannot tell from a good one.
    if (auto unchanged = call.inputs.check_unchanged(); !unchanged) return unchanged;

    const VideoResult<PacketListing> output = pending_check.finish();
    if (!output) return std::unexpected(output.error());
    if (auto checked = check_joined_video(*output, work.plan, call.metadata.fps); !checked)
        return std::unexpected(checked.error());
    if (auto checked = check_output_against_source(*output, work.reading.listing, call.metadata.fps); !checked)
        return std::unexpected(checked.error());
    return {};
}

}  // namespace

std::string smart_copy_temp_dir() { return platform::private_folder_path(kSmartCopyFolderPrefix); }

VideoResult<void> smart_copy_in_work_folder(const MediaTools& tools, const RenderVideoRequest& request,
                                            const VideoMetadata& metadata, const VideoCodecInfo& codec,
                                            ListingWithTheRest reading, const std::string& work_folder,
                                            const OutputFolder& output_folder, const SourceSnapshot& inputs,
                                            const CoverImage& cover_image) {
    if (!tools.ffmpeg) return std::unexpected(tools.ffmpeg.error());
    const SmartCopyCall call{*tools.ffmpeg, tools.ffprobe, request, metadata, codec, inputs, cover_image};
    VideoResult<SmartCopyWork> work = plan_smart_copy(call, std::move(reading), work_folder);
    if (!work) return std::unexpected(work.error());

    // The final file is made beside the output under a name of its own and replaces the output
    // only once it has passed its check, so a failure never spoils a file that stood there. It is
    // made before any run, so that a name the folder refuses ends the render before the work. It
    // stays where it is made: the runs hold its file.
    VideoResult<OutputTemp> partial =
        output_folder.create_temp(kCoverOutputTag, path_extension(request.outputPath).value_or(""));
    if (!partial) return std::unexpected(partial.error());

    VideoResult<StartedTool> mux = start_final_run(call, *work, *partial);
    if (!mux) return std::unexpected(mux.error());
    VideoResult<PendingEndsListing> pending_check = run_opening(call, *work, *partial);
    if (!pending_check) return std::unexpected(pending_check.error());
    if (VideoResult<void> finished = join_and_check(call, *work, *mux, *pending_check); !finished) return finished;
    return output_folder.put_in_place(std::move(*partial));
}

}  // namespace orvane::video
