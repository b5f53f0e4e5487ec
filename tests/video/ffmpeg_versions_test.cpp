// The same render by every FFmpeg the tests know (the test command brings Debian 12's 5.1 and
// Debian 13's 7.1): each must succeed and give what the reference, the first, gives: the decoded
// frames (equal, or within 45 dB where the encoders differ), the H.264 level and frame timing, the
// time base, the length and the frame count; the same probe answers and the same HiRes track.
// And on FFmpeg 5 the filters that keep the frame rate for FFmpeg 7 change no frame of what the
// graphs gave without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/process/child_process.h"
#include "support/case_names.h"
#include "support/media_fixtures.h"
#include "support/scoped_env.h"
#include "video/codec_probe.h"
#include "video/cover_render.h"
#include "video/decimal.h"
#include "video/filter_graph.h"
#include "video/full_reencode.h"
#include "video/hires_audio.h"
#include "video/packet_probe.h"
#include "video/tool_choice.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::size_t kPictureBytes = kWidth * kHeight * 3 / 2;  // yuv420p
constexpr double kLeastPsnr = 45;

struct Installation {
    fs::path folder;
    std::string version;  // the "-version" line's first three words
    std::uint32_t major = 0;
    fs::path tool(const char* name) const { return folder / name; }
};

// What a tool writes to standard error is wanted whole here (a trace of every header), where a
// child run keeps only its tail: it is then read on standard output instead.
std::string run_tool(const fs::path& tool, const std::vector<std::string>& args, bool want_stderr = false) {
    std::vector<std::string> shell_args{"-c", "exec \"$0\" \"$@\" 2>&1", tool.string()};
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    auto outcome = want_stderr ? platform::run_child("/bin/sh", shell_args) : platform::run_child(tool.string(), args);
    if (!outcome) throw std::runtime_error(tool.string() + " did not start: " + outcome.error().text());
    if (!outcome->succeeded())
        throw std::runtime_error(fmt::format("{} failed: {}", tool.string(), outcome->standard_error));
    return outcome->standard_output;
}

const std::vector<Installation>& installations() {
    static const std::vector<Installation> found = [] {
        std::vector<Installation> all;
        for (const fs::path& folder : test::test_ffmpeg_folders()) {
            Installation installation{folder};
            std::istringstream words(run_tool(folder / "ffmpeg", {"-version"}));
            std::string word;
            for (int i = 0; i < 3 && words >> word; ++i) installation.version += (i ? " " : "") + word;
            installation.major = probe_tool_version((folder / "ffmpeg").string()).major;
            all.push_back(installation);
        }
        return all;
    }();
    return found;
}

const Installation& reference() { return installations().front(); }

// Puts `installation` first on PATH, where the engine's tool choice finds it.
class UsingFfmpeg {
public:
    explicit UsingFfmpeg(const Installation& installation)
        : path_("PATH", installation.folder.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")) {}

private:
    ScopedEnv path_;
};

double psnr(std::string_view a, std::string_view b) {
    double squared = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<std::uint8_t>(a[i]) - static_cast<double>(static_cast<std::uint8_t>(b[i]));
        squared += d * d;
    }
    const double mse = squared / static_cast<double>(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// What a render gave, measured with the reference's own tools whatever made it.
struct OutputFacts {
    std::vector<std::string> pictures;  // decoded, yuv420p
    std::string codec;
    std::string level;
    std::string time_base;
    double duration = 0;  // of the video stream
    bool every_packet_timed = true;
    std::vector<std::string> sps_timing;  // per H.264 SPS: "level_idc num_units_in_tick time_scale"
    std::string colour;  // the stream's range and colour tags
};

std::vector<std::string> decoded_pictures(const fs::path& file) {
    const std::string raw = run_tool(reference().tool("ffmpeg"), {"-v", "error", "-nostdin", "-i", file.string(), "-map",
                                                                   "0:v:0", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    if (raw.size() % kPictureBytes != 0) throw std::runtime_error("decoded size is not whole pictures");
    std::vector<std::string> pictures;
    for (std::size_t at = 0; at < raw.size(); at += kPictureBytes) pictures.push_back(raw.substr(at, kPictureBytes));
    return pictures;
}

// The level and frame timing each SPS of an H.264 stream declares (the bitstream's own, which a
// player reads; the encoder writes them from the rate the graph hands it).
std::vector<std::string> h264_sps_timing(const fs::path& file) {
    const std::string log = run_tool(reference().tool("ffmpeg"),
                                     {"-hide_banner", "-nostdin", "-v", "info", "-i", file.string(), "-map", "0:v:0",
                                      "-c", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"},
                                     true);
    std::vector<std::string> per_sps;
    std::string current;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::regex field(R"(\] \d+\s+(level_idc|num_units_in_tick|time_scale)\s+[01]+ = (\d+))");
        std::smatch m;
        if (!std::regex_search(line, m, field)) continue;
        if (m[1] == "level_idc" && !current.empty()) per_sps.push_back(current), current.clear();
        current += (current.empty() ? "" : " ") + m[1].str() + "=" + m[2].str();
    }
    if (!current.empty()) per_sps.push_back(current);
    return per_sps;
}

OutputFacts measure(const fs::path& file) {
    OutputFacts facts;
    facts.pictures = decoded_pictures(file);
    const auto stream = nlohmann::json::parse(
        run_tool(reference().tool("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                               "stream=codec_name,level,time_base,duration,color_range,color_space,"
                                               "color_transfer,color_primaries",
                                               "-of", "json",
                                               file.string()}))
                            .at("streams")
                            .at(0);
    facts.codec = stream.at("codec_name");
    facts.level = stream.at("level").dump();
    facts.time_base = stream.at("time_base");
    facts.duration = std::stod(stream.at("duration").get<std::string>());
    for (const char* key : {"color_range", "color_space", "color_transfer", "color_primaries"})
        facts.colour += fmt::format("{}={} ", key, stream.value(key, "absent"));
    const auto listing = probe_packets(reference().tool("ffprobe").string(), file.string());
    if (!listing) throw std::runtime_error(format_video_error(listing.error()));
    const StreamEntry* video = listing->first_stream("video");
    for (const PacketEntry& packet : listing->packets)
        if (packet.stream_index == video->index && !(packet.duration && *packet.duration > 0))
            facts.every_packet_timed = false;
    if (facts.codec == "h264") facts.sps_timing = h264_sps_timing(file);
    return facts;
}

// The frame rate an SPS's timing gives ("time_scale" counts half frames).
double sps_rate(const std::string& timing) {
    std::smatch m;
    if (!std::regex_search(timing, m, std::regex(R"(num_units_in_tick=(\d+) time_scale=(\d+))"))) return 0;
    return std::stod(m[2]) / (2 * std::stod(m[1]));
}

struct Case {
    std::string name;
    std::string strategy;
    std::string mode;
    double cover;
    double transition;
    bool from_ntsc_clip;  // 30000/1001 instead of 25 fps
    bool jpeg_cover = false;  // a JPEG, which decodes as full-range YUV
    bool from_late_picture = false;  // the 25 fps clip's picture starting 1.541 s after its sound
    bool from_tagged_clip = false;  // the 25 fps clip tagged limited-range BT.709
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.strategy << ", " << c.name; }

class EveryFfmpeg : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new TempDir;
        // Key frames every second, two B-frames.
        test::make_test_clip(clip(false), 4, kWidth, kHeight, {"-bf", "2"});
        test::make_test_clip(clip(true), 4, kWidth, kHeight, {"-bf", "2", "-r", "30000/1001"});
        test::run_test_ffmpeg({"-itsoffset", "1.541", "-i", clip(false).string(), "-i", clip(false).string(), "-map",
                               "0:v", "-map", "1:a", "-c", "copy", late_picture().string()});
        test::make_test_clip(tagged_clip(), 4, kWidth, kHeight,
                             {"-bf", "2", "-color_range", "tv", "-colorspace", "bt709", "-color_primaries", "bt709",
                              "-color_trc", "bt709"});
        test::make_test_image(*shared / "cover.png", 400, 300);
        test::make_test_image(*shared / "cover.jpg", 400, 300);
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static fs::path clip(bool ntsc) { return *shared / (ntsc ? "ntsc.mp4" : "clip.mp4"); }
    static fs::path late_picture() { return *shared / "late_picture.mp4"; }
    static fs::path tagged_clip() { return *shared / "tagged.mp4"; }

    static RenderVideoRequest request_for(const Case& c, const fs::path& output) {
        RenderVideoRequest request;
        request.imagePath = (*shared / (c.jpeg_cover ? "cover.jpg" : "cover.png")).string();
        request.videoPath = c.from_late_picture  ? late_picture().string()
                            : c.from_tagged_clip ? tagged_clip().string()
                                                 : clip(c.from_ntsc_clip).string();
        request.outputPath = output.string();
        request.mode = read_transition_mode(c.mode);
        request.coverDuration = c.cover;
        request.transitionDuration = c.transition;
        request.imageFitMode = read_image_fit("cover");
        request.renderStrategy = read_render_strategy(c.strategy);
        request.audioStrategy = read_audio_strategy("copy");
        request.preset = "ultrafast";
        request.crf = 18;
        return request;
    }

    // Renders the case with every installation and holds each result to the reference's.
    void expect_same_everywhere(const Case& c) {
        if (installations().size() < 2)
            std::cout << "only one FFmpeg to compare (" << reference().version
                      << "); set ORVANE_TEST_FFMPEG_FOLDERS to compare several\n";
        const double fps = c.from_ntsc_clip ? 30000.0 / 1001.0 : 25.0;
        std::optional<OutputFacts> first;
        for (const Installation& installation : installations()) {
            SCOPED_TRACE(installation.version);
            const fs::path output = work / fmt::format("{}-{}.mp4", c.strategy, &installation - &installations()[0]);
            VideoResult<std::string> rendered = [&] {
                UsingFfmpeg using_it(installation);
                return render_video(request_for(c, output));
            }();
            ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
            const OutputFacts facts = measure(output);

            // Whole frames, each with its duration, at the source's rate.
            EXPECT_TRUE(facts.every_packet_timed);
            EXPECT_NEAR(facts.duration, static_cast<double>(facts.pictures.size()) / fps, 0.0015);
            ASSERT_FALSE(facts.sps_timing.empty());
            for (const std::string& sps : facts.sps_timing) EXPECT_NEAR(sps_rate(sps), fps, 0.001) << sps;
            // The source's range and colour tags, whatever the cover.
            // (Range and matrix: what the cover is converted into; FFmpeg 5.1 writes the
            // transfer and primaries tags only when its own ffprobe chose them.)
            if (c.from_tagged_clip) {
                EXPECT_TRUE(facts.colour.starts_with("color_range=tv color_space=bt709 ")) << facts.colour;
            }

            if (!first) {
                first = facts;
                continue;
            }
            EXPECT_EQ(facts.codec, first->codec);
            EXPECT_EQ(facts.level, first->level);
            EXPECT_EQ(facts.time_base, first->time_base);
            EXPECT_DOUBLE_EQ(facts.duration, first->duration);
            EXPECT_EQ(facts.sps_timing, first->sps_timing);
            EXPECT_EQ(facts.colour, first->colour);
            ASSERT_EQ(facts.pictures.size(), first->pictures.size());
            std::size_t differing = 0;
            double least = 99;
            for (std::size_t i = 0; i < facts.pictures.size(); ++i) {
                if (facts.pictures[i] == first->pictures[i]) continue;
                ++differing;
                const double similarity = psnr(facts.pictures[i], first->pictures[i]);
                least = std::min(least, similarity);
                EXPECT_GE(similarity, kLeastPsnr) << "picture " << i;
            }
            std::cout << fmt::format("{}, {}: {} of {} pictures differ from {}'s (least PSNR {:.1f} dB)\n", c.name,
                                     installation.version, differing, facts.pictures.size(), reference().version,
                                     least);
        }
    }

    static inline TempDir* shared = nullptr;
    TempDir work;
};

// Each case is a test of its own, so that the renders run side by side.
class FullReencode : public EveryFfmpeg, public ::testing::WithParamInterface<Case> {};
class SmartCopy : public EveryFfmpeg, public ::testing::WithParamInterface<Case> {};

TEST_P(FullReencode, GivesTheReferencesResult) { expect_same_everywhere(GetParam()); }
TEST_P(SmartCopy, GivesTheReferencesResult) { expect_same_everywhere(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    EveryFfmpeg, FullReencode,
    ::testing::Values(
        Case{"hard cut", "full_reencode", "hardcut", 2.0, 0, false},
        Case{"crossfade", "full_reencode", "crossfade", 2.0, 0.6, false},
        Case{"crossfade at 29.97 fps", "full_reencode", "crossfade", 1.3, 0.5, true},
        Case{"hard cut at 29.97 fps", "full_reencode", "hardcut", 1.5, 0, true},
        Case{"crossfade from a JPEG cover", "full_reencode", "crossfade", 2.0, 0.6, false, true},
        Case{"hard cut before the picture starts", "full_reencode", "hardcut", 1.0, 0, false, false, true},
        Case{"crossfade before the picture starts", "full_reencode", "crossfade", 1.0, 0.5, false, false, true},
        Case{"hard cut from a JPEG cover into BT.709", "full_reencode", "hardcut", 2.0, 0, false, true, false, true},
        Case{"crossfade from a JPEG cover into BT.709", "full_reencode", "crossfade", 2.0, 0.6, false, true, false, true},
        Case{"crossfade from a PNG cover into BT.709", "full_reencode", "crossfade", 2.0, 0.6, false, false, false,
             true}),
    test::NamedCase{});

INSTANTIATE_TEST_SUITE_P(
    EveryFfmpeg, SmartCopy,
    ::testing::Values(
        Case{"hard cut at a key frame", "smart_copy", "hardcut", 2.0, 0, false},
        Case{"hard cut with a bridge to the key frame", "smart_copy", "hardcut", 1.5, 0, false},
        Case{"crossfade at a key frame", "smart_copy", "crossfade", 2.0, 0.6, false},
        Case{"crossfade with a bridge", "smart_copy", "crossfade", 1.3, 0.5, false},
        Case{"crossfade with a bridge at 29.97 fps", "smart_copy", "crossfade", 1.3, 0.5, true},
        Case{"hard cut from a JPEG cover into BT.709", "smart_copy", "hardcut", 2.0, 0, false, true, false, true},
        Case{"crossfade from a JPEG cover into BT.709", "smart_copy", "crossfade", 1.3, 0.5, false, true, false, true},
        Case{"hard cut from a PNG cover into BT.709", "smart_copy", "hardcut", 1.5, 0, false, false, false, true}),
    test::NamedCase{});

TEST_F(EveryFfmpeg, ProbeGivesTheReferencesMetadata) {
    const fs::path rotated = work / "rotated.mp4";
    test::make_rotated_copy(clip(false), rotated, 90);
    for (const fs::path& video : {clip(false), clip(true), rotated}) {
        SCOPED_TRACE(video.filename().string());
        std::optional<VideoMetadata> first;
        for (const Installation& installation : installations()) {
            SCOPED_TRACE(installation.version);
            UsingFfmpeg using_it(installation);
            const VideoResult<VideoMetadata> metadata = probe_video(video.string());
            ASSERT_TRUE(metadata.has_value()) << format_video_error(metadata.error());
            if (!first) {
                first = *metadata;
                continue;
            }
            EXPECT_EQ(metadata->width, first->width);
            EXPECT_EQ(metadata->height, first->height);
            EXPECT_DOUBLE_EQ(metadata->fps, first->fps);
            EXPECT_DOUBLE_EQ(metadata->duration, first->duration);
        }
    }
}

// The FLAC track from lossless sound is the same to the sample, resampled or not, and the video
// is the same copy.
TEST_F(EveryFfmpeg, HiresGivesTheReferencesTrack) {
    for (const int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        const fs::path source = work / fmt::format("pcm{}.mkv", rate);
        test::make_test_clip(source, 2, 160, 120, {"-c:a", "pcm_s16le", "-ar", std::to_string(rate)});
        std::optional<std::string> first;
        for (const Installation& installation : installations()) {
            SCOPED_TRACE(installation.version);
            const fs::path output = work / fmt::format("hires{}-{}.mkv", rate, &installation - &installations()[0]);
            VideoResult<std::string> written = [&] {
                UsingFfmpeg using_it(installation);
                return render_hires_audio(source.string(), output.string(), false, false);
            }();
            ASSERT_TRUE(written.has_value()) << format_video_error(written.error());
            const fs::path ffmpeg = reference().tool("ffmpeg");
            const std::string track =
                run_tool(reference().tool("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                       "stream=codec_name,sample_rate,bits_per_raw_sample", "-of",
                                                       "compact", output.string()}) +
                run_tool(ffmpeg, {"-v", "error", "-i", output.string(), "-map", "0:a:0", "-f", "md5", "-"}) +
                run_tool(ffmpeg, {"-v", "error", "-i", output.string(), "-map", "0:v:0", "-c", "copy", "-f", "md5", "-"});
            EXPECT_NE(track.find(rate < 48000 ? "sample_rate=96000" : "sample_rate=48000"), std::string::npos) << track;
            if (!first) first = track;
            else EXPECT_EQ(track, *first);
        }
    }
}

// The graphs as they stood before the frame rate was kept for FFmpeg 7: "setpts" on the image
// chain, and no "fps" after a source chain's "setpts".
std::string without_rate_keeping(const std::string& graph) {
    const std::string with_setpts =
        std::regex_replace(graph, std::regex(R"((\[vimgraw\]trim=duration=[0-9.]+)\[)"), "$1,setpts=PTS-STARTPTS[");
    return std::regex_replace(with_setpts, std::regex(R"(setpts=PTS-STARTPTS,fps=[0-9.]+)"), "setpts=PTS-STARTPTS");
}

// One graph FFmpeg 5 runs with and without the rate-keeping filters: the full re-encode's, or the
// smart copy's opening (with a bridge to the key frame at 2 s when the cover ends before it).
struct RateKeepingRun {
    const char* name;
    bool smart_copy_opening;
    const char* mode;
    double cover;
    double transition;
};

void PrintTo(const RateKeepingRun& run, std::ostream* out) { *out << run.name; }

class OnFfmpeg5TheRateKeepingFilters : public EveryFfmpeg, public ::testing::WithParamInterface<RateKeepingRun> {
protected:
    // The run's arguments, "{graph}" standing for its filter graph, and the graph.
    std::pair<std::vector<std::string>, std::string> run_arguments(const RateKeepingRun& run) {
        const fs::path video = clip(false);
        if (!run.smart_copy_opening) {
            RenderVideoRequest request =
                request_for({"", "full_reencode", run.mode, run.cover, run.transition, false}, work / "f.mp4");
            const VideoMetadata metadata{kWidth, kHeight, 25, 4};
            std::vector<std::string> args = full_reencode_args(request, metadata, run.transition, 4);
            const auto graph = std::find(args.begin(), args.end(), "-filter_complex") + 1;
            std::string graph_text = std::exchange(*graph, "{graph}");
            return {args, graph_text};
        }
        VideoCodecInfo codec;
        codec.codec_name = "h264";
        codec.pix_fmt = "yuv420p";
        const std::vector<std::string> encoder = *smart_copy_encoder_args(codec);
        const std::string cover_filter =
            build_cover_filter("[0:v]", "[vimgraw]", kWidth, kHeight, 25, ImageFit::Cover, {});
        std::vector<std::string> args = {"-y"};
        for (const std::string& arg : image_input_args((*shared / "cover.png").string())) args.push_back(arg);
        args.insert(args.end(), {"-i", video.string(), "-filter_complex", "{graph}", "-map", "[vout]", "-an"});
        args.insert(args.end(), encoder.begin(), encoder.end());
        args.insert(args.end(), {"-f", "mpegts", (work / "f.ts").string()});
        return {args, build_smart_copy_intro_filter(read_transition_mode(run.mode), cover_filter, format_fixed6(25),
                                                    run.cover, run.transition, 2.0, run.cover < 2.0)};
    }
};

TEST_P(OnFfmpeg5TheRateKeepingFilters, ChangeNoFrame) {
    std::vector<const Installation*> older;
    for (const Installation& installation : installations())
        if (installation.major < 7) older.push_back(&installation);
    if (older.empty()) GTEST_SKIP() << "no FFmpeg before 7 to compare with";
    const auto [run_args, run_graph] = run_arguments(GetParam());

    for (const Installation* installation : older) {
        SCOPED_TRACE(installation->version);
        const std::string earlier = without_rate_keeping(run_graph);
        ASSERT_NE(earlier, run_graph);
        std::vector<std::vector<std::string>> pictures;
        for (const std::string& graph : {earlier, run_graph}) {
            std::vector<std::string> args = run_args;
            std::replace(args.begin(), args.end(), std::string("{graph}"), graph);
            run_tool(installation->tool("ffmpeg"), args);
            pictures.push_back(decoded_pictures(args.back()));
        }
        EXPECT_GT(pictures[1].size(), 25u);
        EXPECT_EQ(pictures[0].size(), pictures[1].size());
        EXPECT_TRUE(pictures[0] == pictures[1]) << "the pictures differ";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFfmpeg, OnFfmpeg5TheRateKeepingFilters,
                         ::testing::Values(RateKeepingRun{"full re-encode, hardcut", false, "hardcut", 2.0, 0.0},
                                           RateKeepingRun{"full re-encode, crossfade", false, "crossfade", 2.0, 0.6},
                                           RateKeepingRun{"smart-copy opening, hardcut at 2", true, "hardcut", 2.0, 0.0},
                                           RateKeepingRun{"smart-copy opening, hardcut at 1.5", true, "hardcut", 1.5, 0.0},
                                           RateKeepingRun{"smart-copy opening, crossfade at 2", true, "crossfade", 2.0, 0.6},
                                           RateKeepingRun{"smart-copy opening, crossfade at 1.3", true, "crossfade", 1.3,
                                                          0.5}),
                         test::NamedCase{});

}  // namespace
}  // namespace orvane::video
