#include "video/smart_copy.h"

#include "platform/temp_folder.h"
#include "video/cover_image_check.h"
#include "video/codec_probe.h"
#include "video/smart_copy_render.h"

namespace orvane::video {

VideoResult<void> render_with_smart_copy(const std::string& ffmpeg, const RenderVideoRequest& request,
                                         const VideoMetadata& metadata, const OutputFolder& output) {
    if (request.mode != "hardcut" && request.mode != "crossfade")
        return std::unexpected(VideoError::invalid_duration("smart_copy 仅支持 hardcut 或 crossfade"));

    const VideoResult<VideoCodecInfo> codec = probe_codec(request.videoPath);
    if (!codec) return std::unexpected(codec.error());
    if (!is_smart_copy_codec_supported(codec->codec_name))
        return std::unexpected(VideoError::invalid_duration(unsupported_codec_text(codec->codec_name)));

    if (auto decodes = check_cover_image_decodes(ffmpeg, request.imagePath); !decodes)
        return std::unexpected(decodes.error());

    // A folder of this user's alone, never one that already existed under that name (someone else
    // could have prepared it, or a link in its place).
    const std::string temp_dir = smart_copy_temp_dir();
    if (auto created = platform::create_private_folder(temp_dir); !created)
        return std::unexpected(VideoError::io(created.error()));

    VideoResult<void> rendered = smart_copy_render(ffmpeg, request, metadata, *codec, temp_dir, output);
    (void)platform::remove_tree(temp_dir);  // whatever the outcome; a failure here changes nothing
    return rendered;
}

}  // namespace orvane::video
