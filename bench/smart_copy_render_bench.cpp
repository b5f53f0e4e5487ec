// Smart copy and HiRes through the page commands ("render_video_cmd", "render_hires_audio_cmd",
// with a complete tools folder, so each answer pays for provisioning's checks and the tool
// choice) against their floors, on clips generated here: 40 s 720p, 60 s 1080p and 5 min 1080p
// H.264 with AAC, a key frame every 2 s, a 3 s cover (0.5 s crossfade).
//
// The smart copy's floor is what any smart copy must do: a plain stream-copy remux of the source
// ("-map 0 -c copy") plus the real opening, encoded with the render's own graph and encoder
// arguments (the cover and, when the next key frame lies later, the bridge to it). HiRes is set
// against one FFmpeg pass with the same settings, and that pass against FFmpeg's plain default.
// Runs alternate, so a load that comes and goes on the machine weighs on both alike; prints the
// median of each and their ratio. Each smart copy case also renders once by full re-encode, the
// gain a user sees (FULL_REENCODE=0 leaves that out). Not a test: nothing is asserted.
//
//   smart_copy_render_bench [RUNS] [CASE...]
//   (default 3 runs; cases 40s720p 60s1080p 5m1080p 20m1080p hires; without a case, all but 20m1080p)
//   The system's ffmpeg and ffprobe must be on PATH; bench/smart_copy_bench.sh builds and runs it.
//   SOURCES_DIR=DIR keeps the smart copy cases' clips there (made once, never removed).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "app/dispatcher.h"
#include "support/command_context.h"
#include "support/media_fixtures.h"
#include "support/recording_responder.h"
#include "video/codec_probe.h"
#include "video/filter_graph.h"
#include "video/packet_probe.h"
#include "video/decimal.h"
#include "video/smart_copy/arguments.h"
#include "video/smart_copy/plan.h"
#include "video/smart_copy/source.h"
#include "video/tool_run.h"
#include "video/video_probe.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orvane::Json;

namespace {

constexpr double kCover = 3.0;
constexpr double kTransition = 0.5;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double timed(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void prepare_complete_tools_folder(const fs::path& data_home) {
    const fs::path folder = data_home / "com.pelmora.orvane-tool" / "ffmpeg-deps";
    fs::create_directories(folder);
    for (const char* tool : {"ffmpeg", "ffprobe"})
        fs::copy_file(orvane::test::tool_on_path(tool), folder / tool, fs::copy_options::overwrite_existing);
    orvane::test::write_text_file(folder / ".ffmpeg-static-release", "b6.1.1\n");
}

void ffmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"-hide_banner", "-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (auto ran = orvane::video::run_ffmpeg(orvane::test::tool_on_path("ffmpeg"), all); !ran)
        throw std::runtime_error(orvane::video::format_video_error(ran.error()));
}

void make_source(const fs::path& path, int seconds, int width, int height) {
    ffmpeg({"-f", "lavfi", "-i", fmt::format("testsrc2=size={}x{}:rate=30", width, height), "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-map", "0:v", "-map", "1:a",
            "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
            "128k", path.string()});
}

void answer_or_throw(const std::string& command, const Json& args) {
    // The program's context, made at the first call (main has set the environment by then), as
    // start-up makes it.
    static const auto context = orvane::testing::program_context();
    std::shared_ptr<orvane::testing::RecordingResponder> responder;
    orvane::dispatch_command(context, orvane::testing::make_call(command, args, responder));
    auto answer = responder->wait_for_answer(std::chrono::minutes(20));
    if (!answer || !answer->resolved || answer->text.find("\"success\":true") == std::string::npos)
        throw std::runtime_error(command + " failed: " + (answer ? answer->text : "no answer"));
}

template <typename T>
T value_or_throw(orvane::video::VideoResult<T> result) {
    if (!result) throw std::runtime_error(orvane::video::format_video_error(result.error()));
    return std::move(*result);
}

// The render's own opening run for this source and mode: same plan, graph and encoder arguments.
std::vector<std::string> opening_arguments(const fs::path& image, const fs::path& source, const std::string& mode,
                                           const fs::path& opening) {
    namespace v = orvane::video;
    const v::ListingWithTheRest reading = value_or_throw(v::read_smart_copy_source(v::choose_media_tools(), source.string(), kCover));
    const v::VideoMetadata metadata = value_or_throw(v::read_video_metadata(reading.without_packets, source.string()));
    const v::VideoCodecInfo codec = value_or_throw(v::codec_info_from_probe_json(reading.without_packets, source.string()));
    const v::PacketListing& listing = reading.listing;
    const std::vector<double> key_times = v::keyframe_times(listing);
    const v::SplitPlan plan = value_or_throw(v::plan_split(key_times, listing, kCover, metadata.fps));
    const std::string cover_filter =
        v::build_cover_filter("[0:v]", "[vimgraw]", metadata.width, metadata.height, metadata.fps, v::ImageFit::Cover,
                              metadata.colour);
    const std::string graph = v::build_smart_copy_intro_filter(v::read_transition_mode(mode), cover_filter, v::format_fixed6(metadata.fps),
                                                               kCover, kTransition, plan.split, plan.needs_bridge,
                                                               plan.source_shift);
    const std::vector<std::string> encoder = value_or_throw(v::smart_copy_encoder_args(codec));
    const std::optional<std::string> timescale =
        plan.tail_frames > 0 ? v::source_copy_timescale(codec, listing) : std::nullopt;
    std::vector<std::string> args = v::smart_copy_intro_arguments(image.string(), source.string(), graph, encoder,
                                                                  opening.string(), timescale);
    args.erase(args.begin());  // "-y": ffmpeg() gives its own
    return args;
}

struct Pair {
    double subject = 0;
    double floor = 0;
};

Pair alternate(int runs, const std::function<void()>& subject, const std::function<void()>& floor) {
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(timed(subject));
        b.push_back(timed(floor));
    }
    return {median(a), median(b)};
}

void smart_copy_case(int runs, bool full_reencode, const fs::path& folder, const fs::path& image, const char* name,
                     int seconds, int width, int height) {
    // SOURCES_DIR keeps the clips between runs, so that two builds are measured on the same files.
    const char* kept = std::getenv("SOURCES_DIR");
    const fs::path source = (kept ? fs::path(kept) : folder) / fmt::format("{}.mp4", name);
    if (!kept || !fs::exists(source)) {
        std::fprintf(stderr, "generating %s (%d s %dx%d)...\n", name, seconds, width, height);
        make_source(source.string() + ".part.mp4", seconds, width, height);
        fs::rename(source.string() + ".part.mp4", source);
    }
    // The new source's writing back to disk (gigabytes for 20 min) would weigh on the first runs.
    ::sync();
    for (const std::string mode : {"hardcut", "crossfade"}) {
        // Beside the source: the folder a video is read from is one the render may write in.
        const fs::path output = source.parent_path() / fmt::format("{}-{}-smart.mp4", name, mode);
        const Json args{{"imagePath", image.string()}, {"videoPath", source.string()},
                        {"outputPath", output.string()}, {"mode", mode},
                        {"coverDuration", kCover},      {"transitionDuration", kTransition},
                        {"imageFitMode", "cover"},      {"renderStrategy", "smart_copy"},
                        {"audioStrategy", "copy"},      {"preset", "medium"},
                        {"crf", 18}};
        const std::vector<std::string> opening = opening_arguments(image, source, mode, folder / "opening.ts");
        const std::vector<std::string> remux = {"-i", source.string(), "-map", "0", "-c", "copy",
                                                (folder / "remux.mp4").string()};
        const Pair pair = alternate(
            runs,
            [&] {
                fs::remove(output);
                answer_or_throw("render_video_cmd", args);
            },
            [&] {
                ffmpeg(remux);
                ffmpeg(opening);
            });
        std::string full_text;
        if (full_reencode) {
            Json full_args = args;
            full_args["renderStrategy"] = "full_reencode";
            const double full = timed([&] {
                fs::remove(output);
                answer_or_throw("render_video_cmd", full_args);
            });
            full_text = fmt::format("  full re-encode {:8.3f} s  smart / full {:5.3f}x", full, pair.subject / full);
        }
        std::printf("%-9s %-9s smart copy %7.3f s  floor %7.3f s  smart / floor %5.2fx%s\n", name, mode.c_str(),
                    pair.subject, pair.floor, pair.subject / pair.floor, full_text.c_str());
        std::fflush(stdout);
    }
    if (!kept) fs::remove(source);
}

void hires_case(int runs, const fs::path& folder) {
    const fs::path source = folder / "hires-5m1080p.mp4";
    std::fprintf(stderr, "generating hires-5m1080p (300 s 1920x1080)...\n");
    make_source(source, 300, 1920, 1080);
    const fs::path output = folder / "hires.mkv";
    const Json args{{"videoPath", source.string()}, {"outputPath", output.string()}, {"overwriteOriginal", false},
                    {"forceUpsample", false}};
    // The source is 48 kHz, so the job keeps 48000.
    const std::vector<std::string> same_settings = {
        "-i", source.string(), "-map", "0:v:0", "-map", "0:a:0", "-c:v", "copy", "-c:a", "flac", "-sample_fmt",
        "s32", "-ar", "48000", "-compression_level", "8", (folder / "pass.mkv").string()};
    const std::vector<std::string> plain = {"-i",   source.string(), "-map", "0:v", "-map", "0:a:0", "-c:v",
                                            "copy", "-c:a",          "flac", (folder / "plain.mkv").string()};
    std::vector<double> job, pass, plain_pass;
    for (int i = 0; i < runs; ++i) {
        job.push_back(timed([&] {
            fs::remove(output);
            answer_or_throw("render_hires_audio_cmd", args);
        }));
        pass.push_back(timed([&] { ffmpeg(same_settings); }));
        plain_pass.push_back(timed([&] { ffmpeg(plain); }));
    }
    const double j = median(job), p = median(pass), d = median(plain_pass);
    std::printf("hires     5m1080p   job %7.3f s  one pass %7.3f s  plain pass %7.3f s  job / one pass %5.2fx  "
                "one pass / plain %5.2fx\n",
                j, p, d, j / p, p / d);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) try {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    if (runs <= 0) throw std::runtime_error("RUNS must be a positive number");
    std::set<std::string> cases;
    for (int i = 2; i < argc; ++i) cases.insert(argv[i]);
    const auto wanted = [&](const char* name) { return cases.empty() || cases.count(name) > 0; };
    const char* full_setting = std::getenv("FULL_REENCODE");
    const bool full_reencode = full_setting == nullptr || std::string(full_setting) != "0";

    orvane::test::TempDir data_home;
    orvane::test::TempDir config_home;
    orvane::test::TempDir media;
    ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config_home.path().c_str(), 1);
    prepare_complete_tools_folder(data_home.path());
    const fs::path image = media / "cover.png";
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=1", "-frames:v", "1", image.string()});

    if (wanted("40s720p")) smart_copy_case(runs, full_reencode, media.path(), image, "40s720p", 40, 1280, 720);
    if (wanted("60s1080p")) smart_copy_case(runs, full_reencode, media.path(), image, "60s1080p", 60, 1920, 1080);
    if (wanted("5m1080p")) smart_copy_case(runs, full_reencode, media.path(), image, "5m1080p", 300, 1920, 1080);
    // Twenty minutes show whether the cost stays flat as the video grows; asked for by name only.
    if (cases.count("20m1080p") > 0)
        smart_copy_case(runs, full_reencode, media.path(), image, "20m1080p", 1200, 1920, 1080);
    if (wanted("hires")) hires_case(runs, media.path());
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "smart_copy_render_bench: %s\n", e.what());
    return 1;
}
