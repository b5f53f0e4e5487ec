/*
 * Prepares a smart-copy render from a single ffprobe reading of the source. read_smart_copy_source
 * runs ffprobe and splits its JSON into a packet listing and the remaining text.
 * render_with_smart_copy then reads the codec from that text, passes the listing to
 * smart_copy_render, and returns the first refusal before any working folder is made.
 */
#include "video/smart_copy.h"

#include "platform/files/path_rules.h"
#include "platform/files/temp_folder.h"
#include "video/codec_probe.h"
#include "video/input_file.h"
#include "video/smart_copy_render.h"
#include "video/tool_choice.h"
#include "video/tool_run.h"
#include "video/work_folders.h"

namespace orvane::video {

// The adjacent literals join into one argument in which colons separate sections and commas
// separate fields, so the punctuation at the end of each piece must stay.
std::vector<std::string> smart_copy_source_arguments(const std::string& video_path) {
    return {
        "-v", "error", "-show_entries",
        "format=format_name,start_time,duration:"
        "stream=index,codec_type,codec_name,profile,level,pix_fmt,color_range,color_space,color_transfer,"
        "color_primaries,"
        "width,height,r_frame_rate,start_time:stream_side_data=rotation:"
        "packet=stream_index,pts_time,dts_time,duration_time,flags",
        "-of", "json", platform::ffmpeg_path_arg(video_path),
    };
}

VideoResult<ListingWithTheRest> read_smart_copy_source(const std::string& video_path) {
    // As the video probe: the tool first, then the file's metadata (links followed).
    const VideoResult<std::string> ffprobe = find_tool("ffprobe");
    if (!ffprobe) return std::unexpected(ffprobe.error());
    // Checked before ffprobe starts, so an unusable file is reported by this check's error and not
    // by the tool's.
    if (auto readable = check_input_file(video_path); !readable) return std::unexpected(readable.error());
    // The answer lists every packet, so its size grows with the length of the video.
    const VideoResult<std::string> answer = capture_tool_output(*ffprobe, smart_copy_source_arguments(video_path));
    if (!answer) return std::unexpected(answer.error());
    return parse_packet_listing_with_the_rest(*answer);
}

VideoResult<void> render_with_smart_copy(const std::string& ffmpeg, const RenderVideoRequest& request,
                                         const VideoMetadata& metadata, const ListingWithTheRest& source,
                                         const VideoResult<void>& cover_decodes, const OutputFolder& output,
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

    // The cover's outcome is already known on entry but is looked at only now, so an unsupported
    // mode or codec is reported first when several things are wrong.
    if (!cover_decodes) return std::unexpected(cover_decodes.error());

    // A folder of this user's alone, never one that already existed under that name (someone else
    // could have prepared it, or a link in its place); it goes with everything in it, whatever
    // the outcome.
    auto work_folder = platform::PrivateFolder::create(kSmartCopyFolderPrefix);
    if (!work_folder) return std::unexpected(VideoError::io(work_folder.error()));

    // work_folder must outlive this call, because the render is given its path to work in.
    VideoResult<void> rendered =
        smart_copy_render(ffmpeg, request, metadata, *codec, source.listing, work_folder->path(), output, inputs);
    return rendered;
}

}  // namespace orvane::video
