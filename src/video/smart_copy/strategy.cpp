#include "video/smart_copy/strategy.h"

#include "platform/files/temp_folder.h"
#include "video/codec_probe.h"
#include "video/smart_copy/render.h"
#include "video/work_folders.h"

namespace orvane::video {

VideoResult<void> render_with_smart_copy(const MediaTools& tools, const RenderVideoRequest& request,
                                         const VideoMetadata& metadata, const ListingWithTheRest& source,
                                         const VideoResult<CoverImage>& cover, const OutputFolder& output,
                                         const SourceSnapshot& inputs) {
    switch (request.mode) {
        case TransitionMode::HardCut:
        case TransitionMode::Crossfade:
            break;
        case TransitionMode::Unknown:
            return std::unexpected(VideoError::invalid_duration("smart_copy 仅支持 hardcut 或 crossfade"));
    }

    const VideoResult<VideoCodecInfo> codec = codec_info_from_probe_json(source.without_packets, request.videoPath);
    if (!codec) return std::unexpected(codec.error());
    if (!is_smart_copy_codec_supported(codec->codec_name))
        return std::unexpected(VideoError::invalid_duration(unsupported_codec_text(codec->codec_name)));

    if (!cover) return std::unexpected(cover.error());

    // A folder of this user's alone, never one that already existed under that name (someone else
    // could have prepared it, or a link in its place); it goes with everything in it, whatever
    // the outcome.
    auto work_folder = platform::PrivateFolder::create(kSmartCopyFolderPrefix);
    if (!work_folder) return std::unexpected(VideoError::io(work_folder.error()));

    VideoResult<void> rendered =
        smart_copy_in_work_folder(tools, request, metadata, *codec, source, work_folder->path(), output,
                                  inputs, *cover);
    return rendered;
}

}  // namespace orvane::video
