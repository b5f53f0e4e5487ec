#include "video/cover_render.h"

#include <algorithm>

#include "video/cover_image_check.h"
#include "video/full_reencode.h"
#include "video/input_file.h"
#include "video/output_file.h"
#include "video/output_preparation.h"
#include "platform/files/path_rules.h"
#include "video/packet_probe.h"
#include "video/side_by_side.h"
#include "video/smart_copy/source.h"
#include "video/smart_copy/strategy.h"
#include "video/source_snapshot.h"
#include "video/tool_choice.h"
#include "video/tool_run.h"
#include "video/video_probe.h"

namespace orvane::video {

using platform::path_extension;
using platform::ffmpeg_path_arg;

VideoResult<std::string> render_video(RenderVideoRequest request,
                                      std::optional<platform::FileIdentity> authorized_folder) {
    return render_video(choose_media_tools(), std::move(request), authorized_folder);
}

VideoResult<std::string> render_video(const MediaTools& tools, RenderVideoRequest request,
                                      std::optional<platform::FileIdentity> authorized_folder) {
    const VideoResult<std::string>& ffmpeg = tools.ffmpeg;
    if (!ffmpeg) return std::unexpected(ffmpeg.error());

    // FFmpeg would wait forever on a FIFO or device as either input.
    if (auto readable = check_input_file(request.imagePath); !readable) return std::unexpected(readable.error());
    if (auto readable = check_input_file(request.videoPath); !readable) return std::unexpected(readable.error());

    // Before any folder is made or any byte written: FFmpeg's "-y" would overwrite a source that
    // the output path reaches by another spelling, a hard link or a symbolic link. The folder is
    // held from before the first run to the final rename.
    const VideoResult<OutputFolder> output = prepare_output(
        request.outputPath, {.inputs = OutputRefusals::Inputs{request.videoPath, request.imagePath}}, authorized_folder);
    if (!output) return std::unexpected(output.error());
    // The inputs as the first reading finds them; every later run must find them so.
    const VideoResult<SourceSnapshot> inputs = SourceSnapshot::take({request.videoPath, request.imagePath});
    if (!inputs) return std::unexpected(inputs.error());

    // Smart copy reads everything it needs of its source in the one probe.
    const bool smart_copy = request.renderStrategy == RenderStrategy::SmartCopy;
    ListingWithTheRest source;
    VideoResult<CoverImage> cover = CoverImage{};
    if (smart_copy) {
        // The cover's check only reads the image, so it runs while the source is read; its outcome
        // counts where it stands, after every refusal before it.
        auto [read, decodes] = run_side_by_side(
            [&] { return read_smart_copy_source(tools, request.videoPath, request.coverDuration); },
            [&] { return check_cover_image(*ffmpeg, request.imagePath); });
        if (!read) return std::unexpected(read.error());
        source = std::move(*read);
        cover = std::move(decodes);
    }
    const VideoResult<VideoMetadata> metadata =
        smart_copy ? read_video_metadata(source.without_packets, request.videoPath) : probe_video(tools, request.videoPath);
    if (!metadata) return std::unexpected(metadata.error());

    const VideoResult<double> transition = validate_cover_and_transition(request, *metadata);
    if (!transition) return std::unexpected(transition.error());
    // Before any run: a sound that the output's container cannot take by copy would fail the
    // final run with pages of FFmpeg's text.
    if (auto copies = check_audio_copy(request, metadata->audio_codecs, probe_tool_version(*ffmpeg).major); !copies)
        return std::unexpected(copies.error());

    if (smart_copy) {
        if (auto rendered = render_with_smart_copy(tools, request, *metadata, source, cover, *output, *inputs);
            !rendered)
            return std::unexpected(rendered.error());
        return request.outputPath;
    }

    cover = check_cover_image(*ffmpeg, request.imagePath);
    if (!cover) return std::unexpected(cover.error());
    // Only the crossfade graph (every mode but a hard cut) needs the picture's own end; the
    // container's duration stands in when no packet tells it.
    double picture_end = metadata->duration;
    if (request.mode != TransitionMode::HardCut) {
        if (auto unchanged = inputs->check_unchanged(); !unchanged) return std::unexpected(unchanged.error());
        const VideoResult<std::string>& ffprobe = tools.ffprobe;
        if (!ffprobe) return std::unexpected(ffprobe.error());
        const VideoResult<std::optional<double>> end =
            probe_picture_end(*ffprobe, request.videoPath, 1.0 / std::max(metadata->fps, 1.0));
        if (!end) return std::unexpected(end.error());
        if (*end) picture_end = **end;
    }
    // FFmpeg writes a sibling that the render made and holds; it replaces the output only once
    // FFmpeg has succeeded, so a failed run leaves an earlier file at the output path untouched.
    VideoResult<OutputTemp> temp = output->create_temp(kCoverOutputTag, path_extension(request.outputPath).value_or(""));
    if (!temp) return std::unexpected(temp.error());
    const std::vector<std::string> args = full_reencode_args(request, *metadata, *transition, picture_end, cover->decoder);
    const VideoResult<void> rendered = run_between_checks(*inputs, [&] {
        return run_ffmpeg(*ffmpeg, args, {{ffmpeg_path_arg(request.outputPath), temp->file()}}, metadata->duration);
    });
    if (!rendered) return std::unexpected(rendered.error());
    if (auto placed = output->put_in_place(std::move(*temp)); !placed) return std::unexpected(placed.error());
    return request.outputPath;
}

}  // namespace orvane::video
