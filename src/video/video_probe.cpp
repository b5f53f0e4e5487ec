#include "video/video_probe.h"

#include <cmath>
#include <vector>

#include "video/decimal.h"
#include "video/ffprobe_records.h"
#include "video/input_file.h"
#include "platform/files/path_rules.h"
#include "video/tool_choice.h"
#include "video/tool_run.h"

namespace orvane::video {

using platform::ffmpeg_path_arg;

namespace {

std::optional<double> display_rotation(const Stream& stream) {
    if (!stream.side_data_list) return std::nullopt;
    for (const auto& side_data : *stream.side_data_list)
        if (side_data.rotation) return side_data.rotation;
    return std::nullopt;
}

// A display matrix turned by a quarter (90, -90, 270 degrees) shows the picture on its side:
// FFmpeg decodes it upright, with width and height exchanged.
bool turned_on_its_side(const Stream& stream) {
    const std::optional<double> rotation = display_rotation(stream);
    if (!rotation || !std::isfinite(*rotation)) return false;
    const long long degrees = std::llround(std::fabs(*rotation));
    return degrees % 180 == 90;
}

std::optional<double> positive_seconds(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto value = parse_decimal(*text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return *value;
}

// "00:00:05.021000000", the Matroska muxer's tag of where a track ends, as seconds.
std::optional<double> clock_seconds(const std::string& text) {
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const auto hours = parse_decimal(std::string_view(text).substr(0, first));
    const auto minutes = parse_decimal(std::string_view(text).substr(first + 1, second - first - 1));
    const auto seconds = parse_decimal(std::string_view(text).substr(second + 1));
    if (!hours || !minutes || !seconds) return std::nullopt;
    const double total = *hours * 3600 + *minutes * 60 + *seconds;
    if (!std::isfinite(total)) return std::nullopt;
    return total;
}

// The first video stream's "DURATION" tag, which Matroska (keeping no length per stream) carries
// when FFmpeg or mkvmerge wrote the file.
std::optional<std::string> matroska_track_end(std::string_view ffprobe_output) {
    const auto root = platform::read_json(ffprobe_output);
    if (!root || !root->is_object()) return std::nullopt;
    const auto streams = root->find("streams");
    if (streams == root->end() || !streams->is_array()) return std::nullopt;
    for (const Json& stream : *streams) {
        if (!stream.is_object() || stream.value("codec_type", Json()) != Json("video")) continue;
        const auto tags = stream.find("tags");
        if (tags == stream.end() || !tags->is_object()) return std::nullopt;
        const auto end = tags->find("DURATION");
        if (end == tags->end() || !end->is_string()) return std::nullopt;
        return end->get<std::string>();
    }
    return std::nullopt;
}

// Where the stream's picture ends, counted from the container's start: its own start (a picture
// may begin after the sound) plus its own length, or the end a Matroska track's tag gives. None
// where the file tells neither.
std::optional<double> picture_end(const Stream& video, const Format& format,
                                  const std::optional<std::string>& track_end) {
    const std::optional<double> origin = positive_seconds(format.start_time);
    if (const std::optional<double> length = positive_seconds(video.duration); length && *length > 0) {
        const std::optional<double> start = positive_seconds(video.start_time);
        return (start && origin ? *start - *origin : 0.0) + *length;
    }
    if (!track_end) return std::nullopt;
    const std::optional<double> end = clock_seconds(*track_end);
    if (!end) return std::nullopt;
    return *end - origin.value_or(0.0);
}

// FFmpeg's names say which field is stored first and which is shown first ("tb": top stored,
// bottom shown first); what counts for playing and encoding is the one shown first.
FieldOrder field_order_of(const std::optional<std::string>& probed) {
    if (!probed) return FieldOrder::Progressive;
    if (*probed == "tt" || *probed == "bt") return FieldOrder::TopFirst;
    if (*probed == "bb" || *probed == "tb") return FieldOrder::BottomFirst;
    return FieldOrder::Progressive;
}

}  // namespace

std::vector<std::string> video_probe_arguments(const std::string& video_path) {
    return {"-v",           "error",
            "-show_entries", "stream=codec_type,codec_name,width,height,r_frame_rate,start_time,duration,color_range,"
                            "color_space,color_transfer,color_primaries,field_order:stream_side_data=rotation:stream_tags=DURATION",
            "-show_entries", "format=duration,start_time",
            "-of",           "json",
            ffmpeg_path_arg(video_path)};
}

VideoResult<VideoMetadata> probe_video(const std::string& video_path) {
    return probe_video(choose_media_tools(), video_path);
}

VideoResult<VideoMetadata> probe_video(const MediaTools& tools, const std::string& video_path) {
    const VideoResult<std::string>& ffprobe = tools.ffprobe;
    if (!ffprobe) return std::unexpected(ffprobe.error());
    // From the metadata alone (links followed): a FIFO or device is refused before ffprobe could
    // wait on it; a folder passes, and ffprobe then says what is wrong.
    if (auto readable = check_input_file(video_path); !readable) return std::unexpected(std::move(readable.error()));

    auto output = capture_tool_output(*ffprobe, video_probe_arguments(video_path));
    if (!output) return std::unexpected(std::move(output.error()));
    return read_video_metadata(*output, video_path);
}

VideoResult<VideoMetadata> read_video_metadata(std::string_view ffprobe_output, const std::string& video_path) {
    auto parsed = parse_ffprobe_output(ffprobe_output);
    if (!parsed) return std::unexpected(VideoError::json(std::move(parsed.error())));

    const Stream* video = nullptr;
    for (const auto& stream : parsed->streams) {
        if (stream.codec_type && *stream.codec_type == "video") {
            video = &stream;
            break;
        }
    }
    if (!video) return std::unexpected(VideoError::no_video_stream(video_path));

    auto width = require_video_width(video->width);
    if (!width) return std::unexpected(std::move(width.error()));
    auto height = require_video_height(video->height);
    if (!height) return std::unexpected(std::move(height.error()));
    auto fps = parse_frame_rate(video->r_frame_rate.value_or("30/1"));
    if (!fps) return std::unexpected(std::move(fps.error()));
    auto duration_text = require_format_duration(std::move(parsed->format.duration));
    if (!duration_text) return std::unexpected(std::move(duration_text.error()));
    auto duration = parse_decimal(*duration_text);
    if (!duration) return std::unexpected(VideoError::invalid_duration(std::move(duration.error())));
    if (!std::isfinite(*duration) || !(*duration > 0))
        return std::unexpected(VideoError::invalid_duration("invalid format duration: " + *duration_text));

    // A cover must be shorter than the picture it is laid over: a sound that runs on past the
    // picture does not lengthen it.
    double length = *duration;
    if (const std::optional<double> end = picture_end(*video, parsed->format, matroska_track_end(ffprobe_output));
        end && *end > 0 && *end < length)
        length = *end;
    VideoMetadata metadata{*width, *height, *fps, length, {}};
    for (const auto& stream : parsed->streams)
        if (stream.codec_type && *stream.codec_type == "audio") metadata.audio_codecs.push_back(stream.codec_name.value_or(""));
    metadata.rotation = display_rotation(*video);
    const auto told = [](const std::optional<std::string>& value) -> std::optional<std::string> {
        if (!value || value->empty() || *value == "unknown") return std::nullopt;
        return value;
    };
    metadata.colour = {told(video->color_range), told(video->color_space), told(video->color_primaries),
                       told(video->color_transfer)};
    metadata.fields = field_order_of(video->field_order);
    if (turned_on_its_side(*video)) std::swap(metadata.width, metadata.height);
    return metadata;
}

VideoResult<double> parse_frame_rate(const std::string& text) {
    if (text.empty() || text == "0/0") return 30.0;
    std::vector<std::string_view> pieces;
    std::string_view rest = text;
    while (true) {
        const auto slash = rest.find('/');
        pieces.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (pieces.size() != 2) return 30.0;
    auto numerator = parse_decimal(pieces[0]);
    if (!numerator) return std::unexpected(VideoError::invalid_duration(std::move(numerator.error())));
    auto denominator = parse_decimal(pieces[1]);
    if (!denominator) return std::unexpected(VideoError::invalid_duration(std::move(denominator.error())));
    if (*denominator == 0) return 30.0;
    return *numerator / *denominator;
}

VideoResult<std::uint32_t> require_video_width(std::optional<std::uint32_t> width) {
    if (!width) return std::unexpected(VideoError::invalid_duration("missing video width"));
    return *width;
}

VideoResult<std::uint32_t> require_video_height(std::optional<std::uint32_t> height) {
    if (!height) return std::unexpected(VideoError::invalid_duration("missing video height"));
    return *height;
}

VideoResult<std::string> require_format_duration(std::optional<std::string> duration) {
    if (!duration) return std::unexpected(VideoError::invalid_duration("missing format duration"));
    return std::move(*duration);
}

Json serialize_video_metadata(const VideoMetadata& metadata) {
    auto number = [](double value) -> Json {
        if (!std::isfinite(value)) return nullptr;
        return value;
    };
    Json object = Json::object();
    object["width"] = metadata.width;
    object["height"] = metadata.height;
    object["fps"] = number(metadata.fps);
    object["duration"] = number(metadata.duration);
    return object;
}

}  // namespace orvane::video
