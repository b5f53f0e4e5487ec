#include "video/filter_graph.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "video/decimal.h"
#include "platform/path_rules.h"

namespace orvane::video {

using platform::ffmpeg_path_arg;

namespace {

double frame_length(double fps) { return 1.0 / std::max(fps, 1.0); }

// How many pictures the crossfade's output keeps: up to where FFmpeg's frame-rate filter ends the
// source's picture, and at least one past the cover, so that a picture that ends inside the fade
// or before it is still faded into in full. Counted in frames, so that no rounding of a time
// drops the last one.
long long crossfade_output_frames(double fps, double cover_duration, double picture_end) {
    if (!std::isfinite(fps) || !(fps > 0)) return 1;  // FFmpeg refuses such a rate anyway
    // The frame-rate filter ends a stream at its end time rounded to the nearest frame (halves up).
    const double picture_frames = std::round(picture_end * fps);
    const double cover_frames = std::ceil(cover_duration * fps - 0.000001);
    return static_cast<long long>(std::max(picture_frames, cover_frames + 1));
}

// A cover with transparency is laid over black (its colour premultiplied by its alpha, the alpha
// then dropped), so that transparent parts show black and half-transparent ones blend into it,
// whatever the fit does next; an opaque cover passes unchanged.
constexpr std::string_view kOverBlack = "format=gbrap,premultiply=inplace=1,format=gbrp,";

// ffprobe's names of the colour values that FFmpeg's filters can take, with each filter's own name.
struct ColourName {
    std::string_view probed;
    std::string_view filter;
};

std::optional<std::string_view> look_up(std::span<const ColourName> table, const std::optional<std::string>& probed) {
    if (!probed) return std::nullopt;
    for (const ColourName& name : table)
        if (name.probed == *probed) return name.filter;
    return std::nullopt;
}

constexpr ColourName kRanges[] = {{"tv", "tv"}, {"pc", "pc"}};
// The scaler's conversion matrix for each YUV matrix.
constexpr ColourName kMatrices[] = {{"bt709", "bt709"},         {"bt470bg", "bt470"}, {"smpte170m", "smpte170m"},
                                    {"fcc", "fcc"},             {"smpte240m", "smpte240m"},
                                    {"bt2020nc", "bt2020"},     {"bt2020c", "bt2020"}};
// The names "setparams" tags the pictures with.
constexpr ColourName kSpaces[] = {{"bt709", "bt709"},       {"fcc", "fcc"},           {"bt470bg", "bt470bg"},
                                  {"smpte170m", "smpte170m"}, {"smpte240m", "smpte240m"}, {"bt2020nc", "bt2020nc"},
                                  {"bt2020c", "bt2020c"}};
constexpr ColourName kPrimaries[] = {{"bt709", "bt709"},       {"bt470m", "bt470m"},       {"bt470bg", "bt470bg"},
                                     {"smpte170m", "smpte170m"}, {"smpte240m", "smpte240m"}, {"film", "film"},
                                     {"bt2020", "bt2020"},       {"smpte428", "smpte428"},   {"smpte431", "smpte431"},
                                     {"smpte432", "smpte432"}};
constexpr ColourName kTransfers[] = {
    {"bt709", "bt709"},         {"gamma22", "bt470m"},         {"gamma28", "bt470bg"},
    {"smpte170m", "smpte170m"}, {"smpte240m", "smpte240m"},    {"linear", "linear"},
    {"iec61966-2-4", "iec61966-2-4"}, {"bt1361e", "bt1361e"}, {"iec61966-2-1", "iec61966-2-1"},
    {"bt2020-10", "bt2020-10"}, {"bt2020-12", "bt2020-12"},    {"smpte2084", "smpte2084"},
    {"smpte428", "smpte428"},   {"arib-std-b67", "arib-std-b67"}};

// The cover's picture turned into the source's range and matrix (a JPEG decodes as full-range YUV,
// a PNG as RGB) in "yuv420p", then tagged with the source's description, so that FFmpeg 5.1 and 7
// alike encode it as the source's picture is. A range the source does not tell is taken as
// limited, as players take it; an untold matrix stays the scaler's own.
std::string colour_conversion(const PictureColour& colour) {
    const std::string_view range = look_up(kRanges, colour.range).value_or("tv");
    std::string text = "scale=";
    if (const auto matrix = look_up(kMatrices, colour.space)) text += fmt::format("out_color_matrix={}:", *matrix);
    text += fmt::format("out_range={},format=yuv420p,setparams=range={}", range, range);
    if (const auto space = look_up(kSpaces, colour.space)) text += fmt::format(":colorspace={}", *space);
    if (const auto primaries = look_up(kPrimaries, colour.primaries))
        text += fmt::format(":color_primaries={}", *primaries);
    if (const auto transfer = look_up(kTransfers, colour.transfer)) text += fmt::format(":color_trc={}", *transfer);
    return text;
}

}  // namespace

std::string build_cover_filter(const std::string& input_label, const std::string& output_label,
                               std::uint32_t width, std::uint32_t height, double fps,
                               const std::string& fit_mode, const PictureColour& colour) {
    const std::string fps_text = format_fixed6(fps);
    const std::string colour_text = colour_conversion(colour);
    if (fit_mode == "blur")
        return fmt::format(
            "{0}{5}scale={1}:{2}:force_original_aspect_ratio=increase,crop={1}:{2},boxblur=20:2[bg];"
            "{0}{5}scale={1}:{2}:force_original_aspect_ratio=decrease[fg];"
            "[bg][fg]overlay=(W-w)/2:(H-h)/2,setsar=1,fps={3},{6}{4}",
            input_label, width, height, fps_text, output_label, kOverBlack, colour_text);
    if (fit_mode == "contain")
        return fmt::format(
            "{0}{5}scale={1}:{2}:force_original_aspect_ratio=decrease,pad={1}:{2}:(ow-iw)/2:(oh-ih)/2:color=black,"
            "setsar=1,fps={3},{6}{4}",
            input_label, width, height, fps_text, output_label, kOverBlack, colour_text);
    return fmt::format(
        "{0}{5}scale={1}:{2}:force_original_aspect_ratio=increase,crop={1}:{2},setsar=1,fps={3},{6}{4}",
        input_label, width, height, fps_text, output_label, kOverBlack, colour_text);
}

std::string build_filter_complex(std::uint32_t width, std::uint32_t height, double fps, double cover_duration,
                                 const std::string& mode, const std::string& fit_mode, double transition,
                                 double picture_end, const PictureColour& colour) {
    const std::string cover = build_cover_filter("[0:v]", "[vimgraw]", width, height, fps, fit_mode, colour);
    // The image's frames start at 0 already. A "setpts" here would, from FFmpeg 7.0 on, leave the
    // stream without a frame rate, which the crossfade refuses and the encoder turns into a
    // 1/1000000 time base.
    const std::string first =
        fmt::format("{0};[vimgraw]trim=duration={1}[vimg]", cover, format_fixed6(cover_duration));
    const std::string fps_text = format_fixed6(fps);
    std::string second;
    std::string third;
    // "start_time=0" starts the source's frames at the container's start, as its sound starts:
    // a picture that begins later is preceded by its first frame, so that after the trim every
    // picture keeps its own time (without it a picture starting after the cover's end came that
    // much early for the whole video).
    // The "fps" after "setpts" gives the tail back the constant rate that FFmpeg 7's "setpts"
    // drops (its frames lie on that grid already, so FFmpeg 5.1's frames stay as they were).
    if (mode == "hardcut") {
        second = fmt::format("[1:v]fps={0}:start_time=0,trim=start={1},setpts=PTS-STARTPTS,fps={0}[vtail]",
                             fps_text, format_fixed6(cover_duration));
        third = "[vimg][vtail]concat=n=2:v=1:a=0[vtmp];[vtmp]format=yuv420p[vout]";
    } else {
        // A fade shorter than one frame (an unknown mode's zero) would end FFmpeg's crossfade, and
        // the whole output, at the cover: it runs one frame, which shows as a cut at the cover.
        const double fade =
            std::isfinite(fps) && fps > 0 ? std::max(transition, frame_length(fps)) : transition;
        const double offset = cover_duration - fade;
        const double start = std::max(offset, 0.0);
        const long long frames = crossfade_output_frames(fps, cover_duration, picture_end);
        // FFmpeg 5.1's xfade waits forever when its second input ends inside the fade, or gets
        // no frame at all (a picture that ends before the fade starts): the source is padded
        // with its last frame, before the trim, for the cover's length and whatever the output
        // runs past the picture's end, and the output is cut after the picture's own last frame
        // (not at the container's end, which may count a longer sound), so no padded frame is
        // left over.
        // (Half a frame before the frame after the last one kept.)
        const double output_end =
            std::isfinite(fps) && fps > 0 ? (static_cast<double>(frames) - 0.5) / fps : picture_end;
        const double padding = cover_duration + std::max(output_end - picture_end, 0.0);
        second = fmt::format(
            "[1:v]fps={0}:start_time=0,tpad=stop_mode=clone:stop_duration={2},trim=start={1},setpts=PTS-STARTPTS,"
            "fps={0}[vtail]",
            fps_text, format_fixed6(start), format_fixed6(padding));
        third = fmt::format(
            "[vimg][vtail]xfade=transition=fade:duration={0}:offset={1}[vtmp];[vtmp]trim=end_frame={2},format=yuv420p[vout]",
            format_fixed6(fade), format_fixed6(offset), frames);
    }
    return fmt::format("{0};{1};{2}", first, second, third);
}

std::vector<std::string> image_input_args(const std::string& image_path) {
    return {"-f", "image2", "-loop", "1", "-pattern_type", "none", "-i", ffmpeg_path_arg(image_path)};
}

std::vector<std::string> audio_args(const std::string& audio_strategy) {
    if (audio_strategy == "aac") return {"-c:a", "aac", "-b:a", "192k"};
    return {"-c:a", "copy"};
}

}  // namespace orvane::video
