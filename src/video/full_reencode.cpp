/*
 * Builds the argument list in the order FFmpeg reads it: the image input, the video input, the
 * filter graph, then the options of the one output, with its path last. The image is thereby input
 * 0 and the source video input 1, which the stream map relies on.
 */
#include "video/full_reencode.h"

#include "video/filter_graph.h"
#include "platform/files/path_rules.h"

namespace orvane::video {

using platform::ffmpeg_path_arg;

std::vector<std::string> full_reencode_args(const RenderVideoRequest& request, const VideoMetadata& metadata,
                                            double transition, double picture_end,
                                            const std::optional<std::string>& image_decoder) {
    std::vector<std::string> args{"-y"};
    const std::vector<std::string> image = image_input_args(request.imagePath, image_decoder);
    args.insert(args.end(), image.begin(), image.end());
    args.insert(args.end(), {"-i", ffmpeg_path_arg(request.videoPath)});
    args.insert(args.end(), {"-filter_complex",
                             with_field_order(build_filter_complex(metadata.width, metadata.height, metadata.fps,
                                                                   request.coverDuration, request.mode,
                                                                   request.imageFitMode, transition, picture_end,
                                                                   metadata.colour),
                                              metadata.fields)});
    // "[vout]" must be the label the filter graph gives its finished picture. "1:a?" takes the
    // audio of the source video, and its "?" lets a source without audio pass instead of failing
    // the run.
    args.insert(args.end(), {"-map", "[vout]", "-map", "1:a?", "-c:v", "libx264", "-preset", request.preset, "-crf",
                             std::to_string(request.crf)});
    const std::vector<std::string> fields = field_coding_args(metadata.fields);
    args.insert(args.end(), fields.begin(), fields.end());
    const std::vector<std::string> audio = audio_args(request.audioStrategy);
    args.insert(args.end(), audio.begin(), audio.end());
    args.push_back(ffmpeg_path_arg(request.outputPath));
    return args;
}

}  // namespace orvane::video
