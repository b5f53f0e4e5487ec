#include "video/filter_graph.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "video/decimal.h"
#include "platform/files/path_rules.h"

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

// One stretch of the source's picture ("[1:v]") in a graph: at the rate `fps`, cut from `start`
// (to `end` where given) and counted from 0, then at that constant rate again, which FFmpeg 7's
// "setpts" drops (its frames lie on that grid already, so FFmpeg 5.1's frames stay as they were).
struct SourceSegment {
    std::string_view fps;                // the rate, six decimals
    bool from_container_start = false;  // frames start at the container's start, as the sound does
    bool in_yuv420p = false;
    std::optional<double> padding;       // seconds of the last frame repeated past the picture's end
    double start = 0;
    std::optional<double> end;
    std::string_view label;
};

std::string source_segment(const SourceSegment& segment) {
    return fmt::format(
        "[1:v]fps={fps}{start_time}{format}{padding},trim=start={start}{end},setpts=PTS-STARTPTS,fps={fps}{label}",
        fmt::arg("fps", segment.fps), fmt::arg("start_time", segment.from_container_start ? ":start_time=0" : ""),
        fmt::arg("format", segment.in_yuv420p ? ",format=yuv420p" : ""),
        fmt::arg("padding",
                 segment.padding ? ",tpad=stop_mode=clone:stop_duration=" + format_fixed6(*segment.padding) : ""),
        fmt::arg("start", format_fixed6(segment.start)),
        fmt::arg("end", segment.end ? ":end=" + format_fixed6(*segment.end) : ""), fmt::arg("label", segment.label));
}

}  // namespace

std::string build_cover_filter(const std::string& input_label, const std::string& output_label,
                               std::uint32_t width, std::uint32_t height, double fps, ImageFit fit,
                               const PictureColour& colour) {
    const std::string fps_text = format_fixed6(fps);
    const std::string colour_text = colour_conversion(colour);
    const auto fill = [&](std::string_view chain) {
        return fmt::format(fmt::runtime(chain), fmt::arg("in", input_label), fmt::arg("out", output_label),
                           fmt::arg("w", width), fmt::arg("h", height), fmt::arg("fps", fps_text),
                           fmt::arg("over_black", kOverBlack), fmt::arg("colour", colour_text));
    };
    switch (fit) {
        case ImageFit::Blur:
            // The whole image over a cropped, box-blurred copy of itself, centred. The image is
            // read once and split: FFmpeg 7.1 now and then (about one run in three) waits for ever
            // when one looped input feeds two chains of the graph.
            return fill(
                "{in}{over_black}split[coverbg][coverfg];"
                "[coverbg]scale={w}:{h}:force_original_aspect_ratio=increase,crop={w}:{h},boxblur=20:2[bg];"
                "[coverfg]scale={w}:{h}:force_original_aspect_ratio=decrease[fg];"
                "[bg][fg]overlay=(W-w)/2:(H-h)/2,setsar=1,fps={fps},{colour}{out}");
        case ImageFit::Contain:
            return fill(
                "{in}{over_black}scale={w}:{h}:force_original_aspect_ratio=decrease,"
                "pad={w}:{h}:(ow-iw)/2:(oh-ih)/2:color=black,setsar=1,fps={fps},{colour}{out}");
        case ImageFit::Cover:
            break;
    }
    return fill(
        "{in}{over_black}scale={w}:{h}:force_original_aspect_ratio=increase,crop={w}:{h},setsar=1,fps={fps},{colour}{out}");
}

std::string build_filter_complex(std::uint32_t width, std::uint32_t height, double fps, double cover_duration,
                                 TransitionMode mode, ImageFit fit, double transition, double picture_end,
                                 const PictureColour& colour) {
    const std::string cover = build_cover_filter("[0:v]", "[vimgraw]", width, height, fps, fit, colour);
    const std::string fps_text = format_fixed6(fps);
    // The source's frames start at the container's start, as its sound starts: a picture that
    // begins later is preceded by its first frame, so that after the trim every picture keeps its
    // own time (without it a picture starting after the cover's end came that much early for the
    // whole video).
    SourceSegment tail{.fps = fps_text, .from_container_start = true, .label = "[vtail]"};
    if (mode == TransitionMode::HardCut) {
        tail.start = cover_duration;
        // The image's frames start at 0 already. A "setpts" here would, from FFmpeg 7.0 on, leave
        // the stream without a frame rate, which the encoder turns into a 1/1000000 time base
        // (and the crossfade refuses: its stretches get their rate back after theirs).
        const std::string first =
            fmt::format("{0};[vimgraw]trim=duration={1}[vimg]", cover, format_fixed6(cover_duration));
        return fmt::format("{};{};[vimg][vtail]concat=n=2:v=1:a=0[vtmp];[vtmp]format=yuv420p[vout]", first,
                           source_segment(tail));
    }
    // A fade shorter than one frame (an unknown mode's zero) would end FFmpeg's crossfade, and
    // the whole output, at the cover: it runs one frame, which shows as a cut at the cover.
    const bool rate_usable = std::isfinite(fps) && fps > 0;
    const double fade = rate_usable ? std::max(transition, frame_length(fps)) : transition;
    const double offset = cover_duration - fade;
    const long long frames = crossfade_output_frames(fps, cover_duration, picture_end);
    // FFmpeg 5.1's xfade waits forever when its second input ends inside the fade, or gets no
    // frame at all (a picture that ends before the fade starts): the source is padded with its
    // last frame, before the trim, for the cover's length and whatever the output runs past the
    // picture's end (to half a frame before the frame after the last one kept), and the output is
    // cut after the picture's own last frame (not at the container's end, which may count a longer
    // sound), so no padded frame is left over.
    const double output_end = rate_usable ? (static_cast<double>(frames) - 0.5) / fps : picture_end;
    const std::string padding =
        "tpad=stop_mode=clone:stop_duration=" + format_fixed6(cover_duration + std::max(output_end - picture_end, 0.0));
    // The crossfade works in 4:4:4 or RGB, so only the pictures it blends go through it: the
    // cover before the fade and the source after it take the hard cut's path, in 4:2:0 from end to
    // end (through the crossfade, every picture of the video lost colour detail). The fade's two
    // inputs keep their times on the frame grid and run on past the cover, so that the crossfade
    // itself ends the fade (its inputs' ends would drop the last blended picture when one comes
    // first); its output is then cut at the cover. Each stretch is cut on the grid both rates
    // give, so the pictures, their count and their times are those of one crossfade over the whole.
    const std::string cover_text = format_fixed6(cover_duration);
    const std::string offset_text = format_fixed6(offset);
    const bool has_head = offset > 0;
    std::string graph = cover + ";";
    if (has_head) {
        graph += fmt::format("[vimgraw]split[vimga][vimgb];[vimga]trim=end={0}[vhead];[vimgb]trim=start={0}[vimgfade];",
                             offset_text);
    } else {
        graph += "[vimgraw]null[vimgfade];";
    }
    graph += fmt::format(
        "[1:v]fps={fps}:start_time=0,{padding},split[vsrca][vsrcb];"
        "[vsrca]trim=start={fade_start}[vsrcfade];"
        "[vsrcb]trim=start={cover},setpts=PTS-STARTPTS,fps={fps}[vtail];"
        "[vimgfade][vsrcfade]xfade=transition=fade:duration={fade}:offset={xfade_offset},"
        "trim=end={cover},setpts=PTS-STARTPTS,fps={fps}[vfaded];"
        "{head}[vfaded][vtail]concat=n={parts}:v=1:a=0[vtmp];[vtmp]trim=end_frame={frames},format=yuv420p[vout]",
        fmt::arg("fps", fps_text), fmt::arg("padding", padding),
        fmt::arg("fade_start", format_fixed6(std::max(offset, 0.0))), fmt::arg("cover", cover_text),
        fmt::arg("fade", format_fixed6(fade)), fmt::arg("xfade_offset", has_head ? format_fixed6(0) : offset_text),
        fmt::arg("head", has_head ? "[vhead]" : ""), fmt::arg("parts", has_head ? 3 : 2), fmt::arg("frames", frames));
    return graph;
}

std::string build_smart_copy_intro_filter(TransitionMode mode, const std::string& cover_filter,
                                          const std::string& fps_text, double cover, double transition,
                                          double split, bool needs_bridge, double source_shift) {
    // As in the full re-encode, the image chain keeps the rate its "fps" gives it (no "setpts",
    // its frames start at 0), and each stretch of the source gets its constant rate back (the
    // crossfade refuses an input without one, and the encoder would write a 1/1000000 time base
    // into the opening). The source's stretches are cut in the opening run's own time.
    const auto source_stretch = [&](double from, double to, std::string_view label) {
        return source_segment({.fps = fps_text,
                               .in_yuv420p = true,
                               .start = from - source_shift,
                               .end = to - source_shift,
                               .label = label});
    };
    const std::string cover_text = format_fixed6(cover);
    // Without a bridge the opening still ends at the split, not at the cover: FFmpeg keeps a
    // whole number of frames, so a cover between two frames would end it one frame short of the
    // tail and put every copied frame that much early against the sound.
    if (mode != TransitionMode::Crossfade) {
        if (!needs_bridge) return fmt::format("{};[vimgraw]trim=duration={}[vout]", cover_filter, format_fixed6(split));
        return fmt::format("{};[vimgraw]trim=duration={}[vimg];{};[vimg][vbridge]concat=n=2:v=1:a=0[vout]", cover_filter,
                           cover_text, source_stretch(cover, split, "[vbridge]"));
    }
    const double offset = cover - transition;
    const std::string faded = fmt::format(
        "{};[vimgraw]trim=duration={}[vimg];{};[vimg][vsrc]xfade=transition=fade:duration={}:offset={}", cover_filter,
        cover_text, source_stretch(std::max(offset, 0.0), needs_bridge ? cover : split, "[vsrc]"),
        format_fixed6(transition), format_fixed6(offset));
    if (!needs_bridge) return faded + "[vout]";
    return fmt::format("{}[vxf];{};[vxf][vbridge]concat=n=2:v=1:a=0[vout]", faded,
                       source_stretch(cover, split, "[vbridge]"));
}

std::string with_final_step(const std::string& graph, std::string_view label, std::string_view filter) {
    constexpr std::string_view kOut = "[vout]";
    if (!graph.ends_with(kOut)) {
        fmt::print(stderr, "a filter graph that does not end in {}: {}\n", kOut, graph);
        std::abort();
    }
    return fmt::format("{}[{}];[{}]{}[vout]", std::string_view(graph).substr(0, graph.size() - kOut.size()), label,
                       label, filter);
}

std::string with_field_order(const std::string& graph, FieldOrder fields) {
    if (fields == FieldOrder::Progressive) return graph;
    return with_final_step(graph, "vframes", fields == FieldOrder::TopFirst ? "setfield=tff" : "setfield=bff");
}

std::vector<std::string> field_coding_args(FieldOrder fields) {
    if (fields == FieldOrder::Progressive) return {};
    return {"-flags", "+ildct+ilme"};
}

std::vector<std::string> image_input_args(const std::string& image_path, const std::optional<std::string>& decoder) {
    // The image demuxer hands the decoder the whole file as one picture: GIF's decoder then
    // gives its first frame, each time the loop repeats it.
    std::vector<std::string> args{"-f", "image2"};
    if (decoder) args.insert(args.end(), {"-c:v", *decoder});
    args.insert(args.end(), {"-loop", "1", "-pattern_type", "none", "-i", ffmpeg_path_arg(image_path)});
    return args;
}

std::vector<std::string> audio_args(AudioStrategy audio_strategy) {
    switch (audio_strategy) {
        case AudioStrategy::Aac:
            return {"-c:a", "aac", "-b:a", "192k"};
        case AudioStrategy::Copy:
            break;
    }
    return {"-c:a", "copy"};
}

}  // namespace orvane::video
