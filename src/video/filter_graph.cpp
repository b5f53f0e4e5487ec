#include "video/filter_graph.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "video/decimal.h"
#include "platform/path_rules.h"

namespace orvane::video {

using platform::ffmpeg_path_arg;

namespace {

// How long the crossfade's output runs: to the frame at which FFmpeg's frame-rate filter ends the
// source's picture, and at least one frame past the cover, so that a picture that ends inside the
// fade or before it is still faded into in full. Half a frame before the next frame's time, so
// that no rounding of the text moves the cut onto a frame.
double crossfade_output_duration(double fps, double cover_duration, double picture_end) {
    if (!std::isfinite(fps) || !(fps > 0)) return picture_end;  // FFmpeg refuses such a rate anyway
    // The frame-rate filter ends a stream at its end time rounded to the nearest frame (halves up).
    const double picture_frames = std::round(picture_end * fps);
    const double cover_frames = std::ceil(cover_duration * fps - 0.000001);
    const double frames = std::max(picture_frames, cover_frames + 1);
    return (frames - 0.5) / fps;
}

}  // namespace

std::string build_cover_filter(const std::string& input_label, const std::string& output_label,
                               std::uint32_t width, std::uint32_t height, double fps,
                               const std::string& fit_mode) {
    const std::string fps_text = format_fixed6(fps);
    if (fit_mode == "blur")
        return fmt::format(
            "{0}scale={1}:{2}:force_original_aspect_ratio=increase,crop={1}:{2},boxblur=20:2[bg];"
            "{0}scale={1}:{2}:force_original_aspect_ratio=decrease[fg];"
            "[bg][fg]overlay=(W-w)/2:(H-h)/2,setsar=1,fps={3},format=yuv420p{4}",
            input_label, width, height, fps_text, output_label);
    if (fit_mode == "contain")
        return fmt::format(
            "{0}scale={1}:{2}:force_original_aspect_ratio=decrease,pad={1}:{2}:(ow-iw)/2:(oh-ih)/2:color=black,"
            "setsar=1,fps={3},format=yuv420p{4}",
            input_label, width, height, fps_text, output_label);
    return fmt::format(
        "{0}scale={1}:{2}:force_original_aspect_ratio=increase,crop={1}:{2},setsar=1,fps={3},format=yuv420p{4}",
        input_label, width, height, fps_text, output_label);
}

std::string build_filter_complex(std::uint32_t width, std::uint32_t height, double fps, double cover_duration,
                                 const std::string& mode, const std::string& fit_mode, double transition,
                                 double picture_end) {
    const std::string cover = build_cover_filter("[0:v]", "[vimgraw]", width, height, fps, fit_mode);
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
    if (mode == "crossfade") {
        const double offset = cover_duration - transition;
        const double start = std::max(offset, 0.0);
        const double duration = crossfade_output_duration(fps, cover_duration, picture_end);
        // FFmpeg 5.1's xfade waits forever when its second input ends inside the fade, or gets
        // no frame at all (a picture that ends before the fade starts): the source is padded
        // with its last frame, before the trim, for the cover's length and whatever the output
        // runs past the picture's end, and the output is trimmed to the picture's own end (not
        // the container's, which may count a longer sound), so no padded frame is left over.
        const double padding = cover_duration + std::max(duration - picture_end, 0.0);
        second = fmt::format(
            "[1:v]fps={0}:start_time=0,tpad=stop_mode=clone:stop_duration={2},trim=start={1},setpts=PTS-STARTPTS,"
            "fps={0}[vtail]",
            fps_text, format_fixed6(start), format_fixed6(padding));
        third = fmt::format(
            "[vimg][vtail]xfade=transition=fade:duration={0}:offset={1}[vtmp];[vtmp]trim=duration={2},format=yuv420p[vout]",
            format_fixed6(transition), format_fixed6(offset), format_fixed6(duration));
    } else {
        // Every mode but a crossfade cuts hard: a zero-length xfade ends the output at the cover.
        second = fmt::format("[1:v]fps={0}:start_time=0,trim=start={1},setpts=PTS-STARTPTS,fps={0}[vtail]",
                             fps_text, format_fixed6(cover_duration));
        third = "[vimg][vtail]concat=n=2:v=1:a=0[vtmp];[vtmp]format=yuv420p[vout]";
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
