#include "video/cover_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/files/file_identity.h"
#include "support/case_names.h"
#include "support/media_fixtures.h"
#include "support/read_once.h"
#include "support/scoped_env.h"
#include "video/output_file.h"
#include "video/output_guard.h"
#include "video/tool_choice.h"
#include "video/tool_run.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kSourceSeconds = 6;

// One decoded frame as packed RGB, kWidth x kHeight.
struct Frame {
    std::string rgb;
    std::uint8_t at(int x, int y, int channel) const {
        return static_cast<std::uint8_t>(rgb.at((static_cast<std::size_t>(y) * kWidth + x) * 3 + channel));
    }
};

std::string seconds(double value) { return std::to_string(value); }

Frame decode_frame(const fs::path& work, const std::vector<std::string>& input_and_filter) {
    const fs::path raw = work / "frame.rgb";
    std::vector<std::string> args = input_and_filter;
    args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
    test::run_test_ffmpeg(args);
    Frame frame{test::read_text_file(raw)};
    if (frame.rgb.size() != static_cast<std::size_t>(kWidth) * kHeight * 3)
        throw std::runtime_error("unexpected frame size " + std::to_string(frame.rgb.size()));
    return frame;
}

// The frame shown at `time` (the first whose timestamp is not earlier).
Frame frame_at(const fs::path& work, const fs::path& video, double time) {
    return decode_frame(work, {"-ss", seconds(time), "-i", video.string()});
}

// The cover as a plain scale to the frame (its aspect ratio equals the frame's).
Frame scaled_image(const fs::path& work, const fs::path& image) {
    return decode_frame(work, {"-i", image.string(), "-vf", "scale=320:240,format=yuv420p"});
}

double psnr(const Frame& a, const Frame& b) {
    double squared = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = static_cast<std::uint8_t>(a.rgb[i]) - static_cast<double>(static_cast<std::uint8_t>(b.rgb[i]));
        squared += d * d;
    }
    const double mse = squared / static_cast<double>(a.rgb.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

Frame blend(const Frame& a, const Frame& b) {
    Frame mixed = a;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        mixed.rgb[i] = static_cast<char>((static_cast<std::uint8_t>(a.rgb[i]) + static_cast<std::uint8_t>(b.rgb[i]) + 1) / 2);
    return mixed;
}

struct StreamFacts {
    double duration = 0;
    double video_duration = 0;
    std::string video_codec;
    std::string audio_codec;
};

StreamFacts probe_streams(const fs::path& file) {
    const VideoResult<std::string> ffprobe = find_tool("ffprobe");
    if (!ffprobe) throw std::runtime_error(format_video_error(ffprobe.error()));
    const VideoResult<std::string> out = capture_tool_output(
        *ffprobe, {"-v", "error", "-show_entries", "stream=codec_type,codec_name,duration:format=duration", "-of",
                   "json", file.string()});
    if (!out) throw std::runtime_error(format_video_error(out.error()));
    const auto json = nlohmann::json::parse(*out);
    StreamFacts facts;
    facts.duration = std::stod(json.at("format").at("duration").get<std::string>());
    for (const auto& stream : json.at("streams")) {
        if (stream.at("codec_type") == "video") {
            facts.video_codec = stream.at("codec_name");
            facts.video_duration = std::stod(stream.value("duration", "0"));
        } else if (stream.at("codec_type") == "audio") {
            facts.audio_codec = stream.at("codec_name");
        }
    }
    return facts;
}

class CoverRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new TempDir;
        // MP3 audio, so that a copied track is told apart from an AAC encode.
        test::make_test_clip(source(), kSourceSeconds, kWidth, kHeight, {"-c:a", "libmp3lame"});
        test::make_from_sources({"-f", "lavfi", "-i", "testsrc=size=640x480", "-frames:v", "1", png().string()});
        // A tall cover, red above and blue below, so that each fit leaves its own trace.
        test::make_from_sources({"-f", "lavfi", "-i", "color=red:size=120x240", "-f", "lavfi", "-i",
                                 "color=blue:size=120x240", "-filter_complex", "[0][1]vstack,format=yuvj420p",
                                 "-frames:v", "1", tall_jpeg().string()});
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static fs::path source() { return *shared / "source.mp4"; }
    static fs::path png() { return *shared / "cover.png"; }
    static fs::path tall_jpeg() { return *shared / "tall.jpg"; }

    RenderVideoRequest request_for(const fs::path& output) const {
        RenderVideoRequest request;
        request.imagePath = png().string();
        request.videoPath = source().string();
        request.outputPath = output.string();
        request.mode = read_transition_mode("hardcut");
        request.coverDuration = 2;
        request.transitionDuration = 0;
        request.imageFitMode = read_image_fit("cover");
        request.renderStrategy = read_render_strategy("full_reencode");
        request.audioStrategy = read_audio_strategy("copy");
        request.preset = "ultrafast";
        request.crf = 18;
        return request;
    }

    static inline TempDir* shared = nullptr;
    TempDir work;
};

TEST_F(CoverRender, FixturesTellFramesApart) {
    // Without this the similarity checks below could not fail.
    const Frame early = frame_at(work.path(), source(), 1.02);
    const Frame late = frame_at(work.path(), source(), 4.02);
    const Frame cover = scaled_image(work.path(), png());
    EXPECT_LT(psnr(early, late), 20);
    EXPECT_LT(psnr(late, frame_at(work.path(), source(), 4.06)), 20);
    EXPECT_LT(psnr(early, cover), 15);
    EXPECT_GT(psnr(late, frame_at(work.path(), source(), 4.02)), 60);
}

TEST_F(CoverRender, ModesShowTheCoverThenTheSourceAtItsOwnTime) {
    const struct {
        std::string mode;
        double transition;
        std::string audio;
        std::string audio_codec;
        bool fades;
    } cases[] = {
        {"hardcut", 0, "copy", "mp3", false},
        {"crossfade", 1, "aac", "aac", true},
        // An unknown mode cuts hard and keeps the whole length.
        {"fade", 5, "copy", "mp3", false},
    };
    const Frame cover = scaled_image(work.path(), png());
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + c.mode);
        const fs::path output = work / ("out_" + c.mode + ".mp4");
        RenderVideoRequest request = request_for(output);
        request.mode = read_transition_mode(c.mode);
        request.transitionDuration = c.transition;
        request.audioStrategy = read_audio_strategy(c.audio);
        const VideoResult<std::string> rendered = render_video(request);
        ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
        EXPECT_EQ(*rendered, output.string());

        const StreamFacts facts = probe_streams(output);
        EXPECT_NEAR(facts.duration, kSourceSeconds, 0.05);
        EXPECT_NEAR(facts.video_duration, kSourceSeconds, 0.05);
        EXPECT_EQ(facts.video_codec, "h264");
        EXPECT_EQ(facts.audio_codec, c.audio_codec);

        // The crossfade's blend filter works in full-resolution chroma and costs some dB, but a
        // frame one step earlier or later scores below 20.
        EXPECT_GT(psnr(frame_at(work.path(), output, 0.5), cover), 33);
        const Frame mid = frame_at(work.path(), output, 1.5);
        if (c.fades) {
            EXPECT_GT(psnr(mid, blend(cover, frame_at(work.path(), source(), 1.5))), 29);
            EXPECT_LT(psnr(mid, cover), 20);
        } else {
            EXPECT_GT(psnr(mid, cover), 33);
        }
        for (double time : {2.02, 4.02, 5.5}) {
            SCOPED_TRACE("at " + seconds(time));
            EXPECT_GT(psnr(frame_at(work.path(), output, time), frame_at(work.path(), source(), time)), 27);
        }
    }
}

// A picture track that ends inside the fade while the sound runs on: the crossfade finishes, with
// no FFmpeg run left waiting for pictures that never come.
TEST_F(CoverRender, CrossfadeIntoAPictureThatEndsInsideTheFadeFinishes) {
    // A 2 s cover over 1.7 s of picture beside 4 s of sound. MP4 states the picture's own length,
    // so the cover is refused as longer than the picture; FLV states none, so the render goes
    // ahead on the container's length and must still finish.
    const fs::path stated = work / "short_picture.mp4";
    test::run_test_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1.7", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=4", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                           "yuv420p", "-c:a", "aac", stated.string()});
    const fs::path short_picture = work / "short_picture.flv";
    test::run_test_ffmpeg({"-i", stated.string(), "-map", "0", "-c", "copy", short_picture.string()});
    RenderVideoRequest request = request_for(work / "out.mp4");
    request.mode = read_transition_mode("crossfade");
    request.transitionDuration = 0.5;
    request.videoPath = stated.string();
    const VideoResult<std::string> refused = render_video(request);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(format_video_error(refused.error()), "Invalid duration: cover_duration must be less than video duration");
    request.videoPath = short_picture.string();
    const VideoResult<std::string> rendered = render_video(request);
    ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
    const StreamFacts facts = probe_streams(work / "out.mp4");
    EXPECT_NEAR(facts.duration, 4.0, 0.1);
    EXPECT_GT(facts.video_duration, 2.0);  // the cover, then the fade onto the last picture
}

TEST_F(CoverRender, FitsPlaceTheTallCover) {
    enum class Sides { Red, Black, Blurred };
    const struct {
        std::string fit;
        Sides sides;
    } cases[] = {
        {"cover", Sides::Red},
        {"contain", Sides::Black},
        {"blur", Sides::Blurred},
        {"CONTAIN", Sides::Red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("fit " + c.fit);
        const fs::path output = work / "fit.mp4";
        RenderVideoRequest request = request_for(output);
        request.imagePath = tall_jpeg().string();
        request.imageFitMode = read_image_fit(c.fit);
        request.coverDuration = 1;
        const VideoResult<std::string> rendered = render_video(request);
        ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
        EXPECT_NEAR(probe_streams(output).duration, kSourceSeconds, 0.05);

        const Frame f = frame_at(work.path(), output, 0.5);
        // The middle column always shows the cover: red in the upper quarter, blue in the lower.
        EXPECT_GT(f.at(160, 30, 0), 200);
        EXPECT_LT(f.at(160, 30, 2), 60);
        EXPECT_GT(f.at(160, 210, 2), 200);
        EXPECT_LT(f.at(160, 210, 0), 60);
        const int side_red = f.at(10, 30, 0);
        const int side_blue = f.at(10, 210, 2);
        switch (c.sides) {
            case Sides::Red:  // filled: the upscaled cover's middle band covers the frame
                EXPECT_GT(side_red, 200);
                EXPECT_GT(f.at(310, 210, 2), 200);
                break;
            case Sides::Black:
                EXPECT_LT(side_red, 30);
                EXPECT_LT(side_blue, 30);
                EXPECT_LT(f.at(310, 30, 1), 30);
                break;
            case Sides::Blurred:  // a box-blurred copy: red and blue run into each other at the seam
                EXPECT_GT(side_red, 200);
                EXPECT_GT(side_blue, 200);
                for (int channel : {0, 2}) {
                    EXPECT_GT(f.at(10, 120, channel), 50);
                    EXPECT_LT(f.at(10, 120, channel), 210);
                }
                break;
        }
    }
}

std::string payload(const VideoError& error) { return std::get<std::string>(error.payload); }

TEST_F(CoverRender, ChecksComeInOrderBeforeAnyRun) {
    const std::string missing_image = (work / "no cover.png").string();
    const std::string missing_video = (work / "no video.mp4").string();

    RenderVideoRequest both_missing = request_for(work / "new/out.mp4");
    both_missing.imagePath = missing_image;
    both_missing.videoPath = missing_video;
    both_missing.outputPath = "   ";
    VideoResult<std::string> result = render_video(both_missing);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, VideoErrorKind::InputNotFound);
    EXPECT_EQ(payload(result.error()), missing_image);

    RenderVideoRequest video_missing = request_for(work / "new/out.mp4");
    video_missing.videoPath = missing_video;
    result = render_video(video_missing);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, VideoErrorKind::InputNotFound);
    EXPECT_EQ(payload(result.error()), missing_video);
    EXPECT_FALSE(fs::exists(work / "new"));

    RenderVideoRequest no_extension = request_for(work / "new/out");
    no_extension.coverDuration = 100;
    result = render_video(no_extension);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(payload(result.error()), "output_path must include a file extension (e.g. .mp4)");
    EXPECT_FALSE(fs::exists(work / "new"));

    // The folder is made before the probe and stays when the durations are refused.
    RenderVideoRequest too_long = request_for(work / "new/deeper/out.mp4");
    too_long.coverDuration = kSourceSeconds;
    result = render_video(too_long);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, VideoErrorKind::InvalidDuration);
    EXPECT_EQ(payload(result.error()), "cover_duration must be less than video duration");
    EXPECT_TRUE(fs::is_directory(work / "new/deeper"));
    EXPECT_FALSE(fs::exists(work / "new/deeper/out.mp4"));
}

// A NUL ends the name for the system: the shorter name that exists must not stand in for it.
TEST_F(CoverRender, InputPathHoldingANulIsNotFound) {
    const std::string image_with_nul = png().string() + std::string("\0.txt", 5);
    const std::string video_with_nul = source().string() + std::string("\0.txt", 5);
    for (int which = 0; which < 2; ++which) {
        RenderVideoRequest request = request_for(work / "new/out.mp4");
        (which == 0 ? request.imagePath : request.videoPath) = which == 0 ? image_with_nul : video_with_nul;
        const VideoResult<std::string> result = render_video(request);
        ASSERT_FALSE(result.has_value()) << which;
        EXPECT_EQ(result.error().kind, VideoErrorKind::InputNotFound) << format_video_error(result.error());
        EXPECT_EQ(payload(result.error()), which == 0 ? image_with_nul : video_with_nul);
        EXPECT_FALSE(fs::exists(work / "new"));
    }
}

TEST_F(CoverRender, FolderAsImagePassesTheCheckAndFailsInFfmpeg) {
    fs::create_directories(work / "folder.png");
    RenderVideoRequest request = request_for(work / "out.mp4");
    request.imagePath = (work / "folder.png").string();
    const VideoResult<std::string> result = render_video(request);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, VideoErrorKind::FfmpegFailed);
}

// A looped image that does not decode: both strategies fail at once with FFmpeg's text and write
// no output, with no FFmpeg run left retrying the image.
TEST_F(CoverRender, AnUndecodableCoverFailsInsteadOfHanging) {
    test::write_text_file(work / "broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(600, '\x7f'));
    for (const char* strategy : {"full_reencode", "smart_copy"}) {
        RenderVideoRequest request = request_for(work / "out.mp4");
        request.imagePath = (work / "broken.png").string();
        request.renderStrategy = read_render_strategy(strategy);
        const VideoResult<std::string> result = render_video(request);
        ASSERT_FALSE(result.has_value()) << strategy;
        EXPECT_EQ(result.error().kind, VideoErrorKind::FfmpegFailed) << strategy;
        EXPECT_NE(format_video_error(result.error()).find("broken.png"), std::string::npos)
            << format_video_error(result.error());
        EXPECT_FALSE(fs::exists(work / "out.mp4")) << strategy;
    }
}

TEST_F(CoverRender, NoFfmpegAnywhereComesFirst) {
    if (FFMPEG_DEPS_DIR.get()) GTEST_SKIP() << "a tools folder is set in this process";
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (work / "empty").string().c_str(), 1);
    RenderVideoRequest request = request_for(work / "out.mp4");
    request.imagePath = (work / "missing.png").string();
    request.videoPath = (work / "missing.mp4").string();
    const VideoResult<std::string> result = render_video(request);
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, VideoErrorKind::FfmpegNotFound);
}

TEST_F(CoverRender, SourcesSurviveEveryAliasingAttempt) {
    const fs::path media = work / "media";
    fs::create_directories(media / "sub");
    fs::copy_file(source(), media / "v.mp4");
    fs::copy_file(png(), media / "c.png");
    const std::string video_bytes = test::read_text_file(media / "v.mp4");
    const std::string image_bytes = test::read_text_file(media / "c.png");
    fs::create_hard_link(media / "v.mp4", media / "hard.mp4");
    fs::create_symlink(media / "v.mp4", media / "link.mp4");
    fs::create_symlink(work / "elsewhere.mp4", media / "dangling.mp4");

    const std::string m = media.string();
    const std::string outputs[] = {
        m + "/v.mp4",        m + "/./v.mp4",  m + "//v.mp4",        m + "/sub/../v.mp4",
        m + "/hard.mp4",     m + "/link.mp4", m + "/dangling.mp4", m + "/new/../v.mp4",
        m + "/./c.png",      m + "/sub/../c.png",
    };
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        RenderVideoRequest request = request_for(output);
        request.videoPath = m + "/v.mp4";
        request.imagePath = m + "/c.png";
        const VideoResult<std::string> result = render_video(request);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, VideoErrorKind::InvalidOutputPath);
        EXPECT_EQ(test::read_text_file(media / "v.mp4"), video_bytes);
        EXPECT_EQ(test::read_text_file(media / "c.png"), image_bytes);
    }
    EXPECT_FALSE(fs::exists(work / "elsewhere.mp4"));
    EXPECT_FALSE(fs::exists(media / "new"));

    // Relative spellings from the source's own folder.
    const fs::path previous = fs::current_path();
    fs::current_path(media);
    RenderVideoRequest relative = request_for("./v.mp4");
    relative.videoPath = "v.mp4";
    relative.imagePath = "c.png";
    const VideoResult<std::string> result = render_video(relative);
    fs::current_path(previous);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, VideoErrorKind::InvalidOutputPath);
    EXPECT_EQ(test::read_text_file(media / "v.mp4"), video_bytes);
}

TEST_F(CoverRender, PathsThatLookLikeOptionsOrProtocolsAreFiles) {
    const fs::path folder = work / "names";
    fs::create_directories(folder);
    fs::copy_file(png(), folder / "c%d \"封面\".png");
    fs::copy_file(source(), folder / "-i.mp4");
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    std::vector<std::pair<std::string, VideoResult<std::string>>> results;
    for (const std::string output : {"-x.mp4", "pipe:1.mkv", "with blank 'quote'.mp4"}) {
        RenderVideoRequest request = request_for(output);
        request.imagePath = "c%d \"封面\".png";
        request.videoPath = "-i.mp4";
        request.coverDuration = 1;
        results.emplace_back(output, render_video(request));
    }
    fs::current_path(previous);
    for (const auto& [output, result] : results) {
        SCOPED_TRACE(output);
        ASSERT_TRUE(result.has_value()) << format_video_error(result.error());
        EXPECT_EQ(*result, output);
        EXPECT_NEAR(probe_streams(folder / output).duration, kSourceSeconds, 0.05);
    }
}

// Every name in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A full re-encode that fails (here in its encoder, after FFmpeg has opened its output) leaves an
// earlier file at the output path byte for byte, and nothing of its own beside it; one that
// succeeds replaces that file.
TEST_F(CoverRender, AFailedReencodeLeavesAnEarlierOutputAsItWas) {
    const fs::path folder = work / "renders";
    fs::create_directories(folder);
    const fs::path output = folder / "out.mp4";
    fs::copy_file(source(), output);
    const std::string earlier = test::read_text_file(output);
    RenderVideoRequest request = request_for(output);
    request.preset = "no-such-preset";
    const VideoResult<std::string> failed = render_video(request);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, VideoErrorKind::FfmpegFailed);
    EXPECT_EQ(fs::file_size(output), earlier.size());
    EXPECT_TRUE(test::read_text_file(output) == earlier) << "the earlier file changed";
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.mp4"});

    request.preset = "ultrafast";
    const VideoResult<std::string> rendered = render_video(request);
    ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
    EXPECT_FALSE(test::read_text_file(output) == earlier);
    EXPECT_GT(psnr(frame_at(work.path(), output, 0.5), scaled_image(work.path(), png())), 33);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.mp4"});
}

// FFmpeg writes the output through a link of its own run; a failure on the output names the
// output path the request gave, and leads with FFmpeg's complaint, not its banner.
TEST_F(CoverRender, AFailureOnTheOutputNamesTheOutputPath) {
    const fs::path folder = work / "renders";
    fs::create_directories(folder);
    // No container is known by this extension.
    const fs::path output = folder / "out.xyz";
    const VideoResult<std::string> failed = render_video(request_for(output));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, VideoErrorKind::FfmpegFailed);
    const std::string text = format_video_error(failed.error());
    EXPECT_TRUE(text.contains(output.string())) << text;
    EXPECT_FALSE(text.contains("orvane-tool-files-")) << text;
    EXPECT_FALSE(text.contains("ffmpeg version")) << text;
    EXPECT_FALSE(text.contains("  configuration: ")) << text;
    EXPECT_TRUE(names_in(folder).empty());
}

// Nothing the full re-encode writes needs the system's temporary folder: with TMPDIR naming a
// file, the render is made as ever and leaves nothing beside its output.
TEST_F(CoverRender, TheFullReencodeNeedsNoUsableTemporaryFolder) {
    const fs::path not_a_folder = work / "tmp-is-a-file";
    test::write_text_file(not_a_folder, "");
    const test::ScopedEnv tmpdir("TMPDIR", not_a_folder.c_str());
    const fs::path folder = work / "renders";
    const fs::path output = folder / "out.mp4";
    const VideoResult<std::string> rendered = render_video(request_for(output));
    ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
    EXPECT_GT(psnr(frame_at(work.path(), output, 0.5), scaled_image(work.path(), png())), 33);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.mp4"});
}

// A folder, a link to one, or a path ending in "/" can take no file: refused, naming the path,
// before any probe or run (the tools here only answer "-version" and note every other call).
TEST_F(CoverRender, AnOutputPathThatNamesAFolderIsRefusedBeforeAnyRun) {
    const fs::path tools = work / "tools";
    fs::create_directories(tools);
    for (const char* tool : {"ffmpeg", "ffprobe"})
        test::write_version_tool(tools, tool, std::string(tool) + " version 99.0.0-noting");
    const test::ScopedEnv path("PATH", tools.string());
    fs::create_directories(work / "folder.mp4");
    fs::create_directory_symlink(work / "folder.mp4", work / "link.mp4");
    const std::string outputs[] = {
        (work / "folder.mp4").string(), (work / "link.mp4").string(), (work / "folder.mp4").string() + "/",
        (work / "new.mp4").string() + "/",
    };
    for (const char* strategy : {"full_reencode", "smart_copy"}) {
        for (const std::string& output : outputs) {
            SCOPED_TRACE(std::string(strategy) + " " + output);
            RenderVideoRequest request = request_for(output);
            request.renderStrategy = read_render_strategy(strategy);
            const VideoResult<std::string> result = render_video(request);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(format_video_error(result.error()),
                      std::string("Invalid output path: ") + kOutputIsFolderText + output);
        }
    }
    for (const char* tool : {"ffmpeg", "ffprobe"}) {
        const fs::path calls = tools / (std::string(tool) + ".args");
        std::istringstream noted(fs::exists(calls) ? test::read_text_file(calls) : "");
        for (std::string argument; std::getline(noted, argument);) EXPECT_EQ(argument, "-version") << tool;
    }
    EXPECT_FALSE(fs::exists(work / "new.mp4"));
    EXPECT_TRUE(fs::is_empty(work / "folder.mp4"));
}

// The folder the render writes into must be the one the caller checked: another that its path
// leads to by then is refused before anything runs or is written.
TEST_F(CoverRender, AnOutputFolderOtherThanTheCheckedOneIsRefused) {
    fs::create_directories(work / "checked");
    fs::create_directories(work / "other");
    const auto checked = platform::file_identity((work / "checked").string());
    ASSERT_TRUE(checked);
    for (const char* strategy : {"full_reencode", "smart_copy"}) {
        SCOPED_TRACE(strategy);
        RenderVideoRequest request = request_for(work / "other" / "out.mp4");
        request.renderStrategy = read_render_strategy(strategy);
        const VideoResult<std::string> refused = render_video(request, checked);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(format_video_error(refused.error()),
                  std::string("Invalid output path: ") + kOutputFolderReplacedText + request.outputPath);
        EXPECT_TRUE(fs::is_empty(work / "other"));
    }
    const VideoResult<std::string> rendered = render_video(request_for(work / "checked" / "out.mp4"), checked);
    ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
    EXPECT_EQ(names_in(work / "checked"), std::vector<std::string>{"out.mp4"});
}


// --- Sync with the source, measured: which source picture each output picture shows, and where
// the sound lands. ---

constexpr double kCountedFps = 25;

// Pictures that carry their own frame index: 16 blocks of 80x60, block b white when bit b of the
// index is set, so that a decoded picture tells which source frame it shows.
void make_counted_pictures(const fs::path& path, double seconds, const std::string& rate = "25",
                           const std::vector<std::string>& extra_output_args = {}) {
    std::vector<std::string> args = {
        "-f", "lavfi", "-i",
        fmt::format("color=black:size={}x{}:rate={}:duration={},format=gray,"
                    "geq=lum='255*mod(floor(N/pow(2\\,floor(X/80)+4*floor(Y/60)))\\,2)'",
                    kWidth, kHeight, rate, seconds),
        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25"};
    args.insert(args.end(), extra_output_args.begin(), extra_output_args.end());
    args.push_back(path.string());
    test::run_test_ffmpeg(args);
}

// Silence with a 50 ms burst of 1 kHz at each of `bursts` (seconds), so that where the sound lands
// can be found by correlation.
void make_burst_sound(const fs::path& path, double seconds, const std::vector<double>& bursts) {
    std::string gate;
    for (const double at : bursts) gate += fmt::format("{}between(t\\,{}\\,{})", gate.empty() ? "" : "+", at, at + 0.05);
    test::run_test_ffmpeg({"-f", "lavfi", "-i",
                           fmt::format("aevalsrc='0.8*sin(2*PI*1000*t)*({})':s=48000:d={}", gate, seconds), "-c:a",
                           "aac", path.string()});
}

struct Picture {
    double time = 0;  // from the container's start
    int index = -1;   // the source frame it shows; -1 for a picture that carries no index (the cover, a blend)
};

// Every decoded picture of the first video stream with its time.
std::vector<Picture> decode_pictures(const fs::path& work, const fs::path& file) {
    const VideoResult<std::string> ffprobe = find_tool("ffprobe");
    if (!ffprobe) throw std::runtime_error(format_video_error(ffprobe.error()));
    const VideoResult<std::string> listed = capture_tool_output(
        *ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                   "frame=best_effort_timestamp_time:format=start_time", "-of", "json", file.string()});
    if (!listed) throw std::runtime_error(format_video_error(listed.error()));
    const auto json = nlohmann::json::parse(*listed);
    const double start = std::stod(json.at("format").value("start_time", "0"));

    const fs::path raw = work / "pictures.gray";
    test::run_test_ffmpeg({"-i", file.string(), "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo",
                           "-pix_fmt", "gray", raw.string()});
    const std::string bytes = test::read_text_file(raw);
    const std::size_t size = static_cast<std::size_t>(kWidth) * kHeight;
    const auto& frames = json.at("frames");
    if (bytes.size() != frames.size() * size) throw std::runtime_error("decoded pictures and listed frames differ");

    std::vector<Picture> pictures;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Picture picture;
        picture.time = std::stod(frames[i].at("best_effort_timestamp_time").get<std::string>()) - start;
        int index = 0;
        for (int bit = 0; bit < 16 && index >= 0; ++bit) {
            const int x = (bit % 4) * 80 + 40;
            const int y = (bit / 4) * 60 + 30;
            const auto value = static_cast<std::uint8_t>(bytes[i * size + static_cast<std::size_t>(y) * kWidth + x]);
            if (value > 200) index |= 1 << bit;
            else if (value > 55) index = -1;
        }
        picture.index = index;
        pictures.push_back(picture);
    }
    std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) { return a.time < b.time; });
    return pictures;
}

// The same, read once for each content of `file` (a source is compared with every render of it).
std::vector<Picture> decoded_pictures(const fs::path& work, const fs::path& file) {
    return test::read_once(file, [&](const fs::path& f) { return decode_pictures(work, f); });
}

// The picture on screen at `time`: the last one that starts at or before it.
const Picture* shown_at(const std::vector<Picture>& pictures, double time) {
    const Picture* shown = nullptr;
    for (const Picture& picture : pictures)
        if (picture.time <= time + 0.0001) shown = &picture;
    return shown;
}

// The sound's loudness per millisecond from the container's start (the decoded sound is padded
// with silence back to that start).
std::vector<double> decode_loudness_per_ms(const fs::path& work, const fs::path& file) {
    const fs::path raw = work / "sound.s16";
    test::run_test_ffmpeg({"-i", file.string(), "-map", "0:a:0", "-af", "aresample=async=1:first_pts=0", "-ac", "1",
                           "-ar", "8000", "-f", "s16le", raw.string()});
    const std::string bytes = test::read_text_file(raw);
    std::vector<double> loudness(bytes.size() / 16, 0.0);
    for (std::size_t i = 0; i + 1 < loudness.size() * 16; i += 2) {
        const auto low = static_cast<std::uint8_t>(bytes[i]);
        const auto high = static_cast<std::uint8_t>(bytes[i + 1]);
        loudness[i / 16] += std::abs(static_cast<double>(static_cast<std::int16_t>(low | (high << 8))));
    }
    return loudness;
}

// The same, read once for each content of `file`.
std::vector<double> loudness_per_ms(const fs::path& work, const fs::path& file) {
    return test::read_once(file, [&](const fs::path& f) { return decode_loudness_per_ms(work, f); });
}

// How much later the output's sound lands than the source's, in seconds (by cross-correlation of
// their loudness, within half a second either way).
double sound_delay(const fs::path& work, const fs::path& output, const fs::path& source) {
    const std::vector<double> out = loudness_per_ms(work, output);
    const std::vector<double> src = loudness_per_ms(work, source);
    int best_lag = 0;
    double best = -1;
    for (int lag = -500; lag <= 500; ++lag) {
        double sum = 0;
        for (std::size_t i = 0; i < src.size(); ++i) {
            const long j = static_cast<long>(i) + lag;
            if (j >= 0 && j < static_cast<long>(out.size())) sum += src[i] * out[static_cast<std::size_t>(j)];
        }
        if (sum > best) best = sum, best_lag = lag;
    }
    return best_lag / 1000.0;
}

// Holds every sampled picture of `output` from `from` on to the source picture that the source
// shows at the same time (within one frame), the sound to the source's (within one frame), and
// the output's last picture to the source's last, shown once.
void expect_source_timeline(const fs::path& work, const fs::path& output, const fs::path& source, double from) {
    const std::vector<Picture> out = decoded_pictures(work, output);
    const std::vector<Picture> src = decoded_pictures(work, source);
    ASSERT_FALSE(out.empty());
    ASSERT_FALSE(src.empty());
    const double frame = 1 / kCountedFps;
    const double src_end = src.back().time + frame;
    int sampled = 0;
    for (double t = from; t < src_end - frame; t += 0.17) {
        const Picture* in_source = shown_at(src, t);
        if (in_source == nullptr) continue;  // the source has no picture yet
        const Picture* in_output = shown_at(out, t);
        ASSERT_NE(in_output, nullptr) << "at " << t;
        EXPECT_LE(std::abs(in_output->index - in_source->index), 1)
            << "at " << t << " s the output shows source frame " << in_output->index << ", the source frame "
            << in_source->index;
        ++sampled;
    }
    EXPECT_GT(sampled, 10);
    // No frozen frames after the picture's end.
    EXPECT_EQ(out.back().index, src.back().index);
    EXPECT_NEAR(out.back().time + frame, src_end, frame + 0.001);
    ASSERT_GE(out.size(), 2u);
    EXPECT_NE(out[out.size() - 2].index, out.back().index) << "the last picture is repeated";
    EXPECT_LE(std::abs(sound_delay(work, output, source)), frame);
}

// Without this the sync checks below could not fail: the pictures read back as their frame
// indices at their times, and a sound moved by 0.3 s is found 0.3 s late.
TEST_F(CoverRender, SyncMeasuresTellFramesAndShifts) {
    make_counted_pictures(work / "pictures.mp4", 3);
    make_burst_sound(work / "sound.m4a", 3, {0.4, 1.3, 2.2});
    const fs::path source = work / "source.mp4";
    const fs::path shifted = work / "shifted.mp4";
    test::run_test_ffmpeg({"-i", (work / "pictures.mp4").string(), "-i", (work / "sound.m4a").string(), "-map", "0:v",
                           "-map", "1:a", "-c", "copy", source.string()});
    test::run_test_ffmpeg({"-i", (work / "pictures.mp4").string(), "-itsoffset", "0.3", "-i",
                           (work / "sound.m4a").string(), "-map", "0:v", "-map", "1:a", "-c", "copy", shifted.string()});
    const std::vector<Picture> pictures = decoded_pictures(work.path(), source);
    ASSERT_EQ(pictures.size(), 75u);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].index, static_cast<int>(i));
        EXPECT_NEAR(pictures[i].time, static_cast<double>(i) / kCountedFps, 0.001);
    }
    EXPECT_NEAR(sound_delay(work.path(), shifted, source), 0.3, 0.002);
    EXPECT_NEAR(sound_delay(work.path(), source, source), 0.0, 0.0005);
}

// A source whose sound starts 1.541 s before its picture, with a cover of 1 s: each picture shows
// at its own time, as the sound does (not 0.541 s early against the copied sound), and until the
// picture begins the output holds its first frame.
TEST_F(CoverRender, PicturesKeepTheirTimeWhenTheSoundStartsFirst) {
    make_counted_pictures(work / "pictures.mp4", 6);
    make_burst_sound(work / "sound.m4a", 7.6, {0.5, 2.3, 4.1, 6.7});
    const fs::path mp4 = work / "sound_first.mp4";
    test::run_test_ffmpeg({"-itsoffset", "1.541", "-i", (work / "pictures.mp4").string(), "-i",
                           (work / "sound.m4a").string(), "-map", "0:v", "-map", "1:a", "-c", "copy", mp4.string()});
    // MPEG-TS counts from its own start (1.4 s and more), which the render must take off too.
    const fs::path ts = work / "sound_first.ts";
    test::run_test_ffmpeg({"-i", mp4.string(), "-map", "0", "-c", "copy", ts.string()});
    const struct {
        const fs::path& source;
        std::string mode;
        double transition;
        std::string audio;
    } cases[] = {
        {mp4, "hardcut", 0, "copy"},
        {mp4, "crossfade", 0.5, "aac"},
        {mp4, "crossfade", 0.5, "copy"},
        {ts, "crossfade", 0.5, "copy"},
    };
    for (const auto& c : cases) {
        const fs::path& source = c.source;
        SCOPED_TRACE(source.filename().string() + ", " + c.mode + ", sound " + c.audio);
        const fs::path output = work / "out.mp4";
        RenderVideoRequest request = request_for(output);
        request.videoPath = source.string();
        request.mode = read_transition_mode(c.mode);
        request.coverDuration = 1;
        request.transitionDuration = c.transition;
        request.audioStrategy = read_audio_strategy(c.audio);
        const VideoResult<std::string> rendered = render_video(request);
        ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
        expect_source_timeline(work.path(), output, source, 1.0);
        const std::vector<Picture> out = decoded_pictures(work.path(), output);
        EXPECT_EQ(shown_at(out, 0.4)->index, -1);  // the cover
        for (const double t : {1.05, 1.3, 1.5}) EXPECT_EQ(shown_at(out, t)->index, 0) << "at " << t;
    }
}

// A crossfade's output ends with the source's picture, not at the container's duration: a sound
// longer than the picture, or an MKV whose duration reads 16 s for 6 s of content (a late
// subtitle), adds no frozen frames. Smart copy's opening has no such padding (the copied rest ends
// where the source's picture ends).
TEST_F(CoverRender, ACrossfadeEndsWithThePictureNotTheContainer) {
    make_counted_pictures(work / "pictures4.mp4", 4);
    make_counted_pictures(work / "pictures6.mp4", 6);
    make_burst_sound(work / "sound5.m4a", 5, {0.3, 1.9, 3.1, 4.6});
    make_burst_sound(work / "sound6.m4a", 6, {0.3, 2.9, 4.1, 5.2});
    const fs::path longer_sound = work / "longer_sound.mp4";
    test::run_test_ffmpeg({"-i", (work / "pictures4.mp4").string(), "-i", (work / "sound5.m4a").string(), "-map",
                           "0:v", "-map", "1:a", "-c", "copy", longer_sound.string()});
    test::write_text_file(work / "late.srt", "1\n00:00:15,000 --> 00:00:16,000\nlate\n");
    const fs::path long_mkv = work / "reads_long.mkv";
    test::run_test_ffmpeg({"-i", (work / "pictures6.mp4").string(), "-i", (work / "sound6.m4a").string(), "-i",
                           (work / "late.srt").string(), "-map", "0:v", "-map", "1:a", "-map", "2", "-c:v", "copy",
                           "-c:a", "copy", "-c:s", "srt", long_mkv.string()});
    ASSERT_GT(probe_streams(long_mkv).duration, 15.9);

    for (const fs::path& source : {longer_sound, long_mkv}) {
        for (const char* strategy : {"full_reencode", "smart_copy"}) {
            SCOPED_TRACE(source.filename().string() + ", " + strategy);
            const fs::path output = work / "out.mp4";
            RenderVideoRequest request = request_for(output);
            request.videoPath = source.string();
            request.mode = read_transition_mode("crossfade");
            request.coverDuration = 2;
            request.transitionDuration = 0.5;
            request.renderStrategy = read_render_strategy(strategy);
            const VideoResult<std::string> rendered = render_video(request);
            ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
            expect_source_timeline(work.path(), output, source, 2.0);
        }
    }
}

// A picture that ends before the fade begins, which leaves FFmpeg's crossfade no frame to fade
// into (5.1 waits forever for one, 7.1 cuts the cover short): the cover fades into the last
// picture and the output ends one frame past the cover, on that picture.
TEST_F(CoverRender, ACrossfadeIntoAPictureThatEndsBeforeTheFadeFinishes) {
    make_counted_pictures(work / "pictures.mp4", 1);
    make_burst_sound(work / "sound.m4a", 4, {0.5, 2.5});
    // FLV states no length per stream: the probe sees the sound's 4 s, and the render goes ahead
    // (an MP4 source is refused, as the cover outlasts its picture).
    const fs::path source = work / "short_picture.flv";
    test::run_test_ffmpeg({"-i", (work / "pictures.mp4").string(), "-i", (work / "sound.m4a").string(), "-map",
                           "0:v", "-map", "1:a", "-c", "copy", source.string()});
    const fs::path output = work / "out.mp4";
    RenderVideoRequest request = request_for(output);
    request.videoPath = source.string();
    request.mode = read_transition_mode("crossfade");
    request.coverDuration = 2;
    request.transitionDuration = 0.5;
    const VideoResult<std::string> rendered = render_video(request);
    ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
    const std::vector<Picture> out = decoded_pictures(work.path(), output);
    ASSERT_EQ(out.size(), 51u);
    EXPECT_EQ(shown_at(out, 1.4)->index, -1);
    EXPECT_EQ(out.back().index, 24);  // the source's last picture, in full
    EXPECT_NEAR(out.back().time, 2.0, 0.001);
    EXPECT_LE(std::abs(sound_delay(work.path(), output, source)), 1 / kCountedFps);
}


// The crossfade cut its output by a time written rounded down (9.983333 for 299.5 frames at 30 fps),
// which FFmpeg's trim turned into 299 frames: the source's last picture was lost. At every rate,
// variable rate too, both modes keep every picture of the source, the last one last.
struct SourceRate {
    const char* name;
    const char* rate;  // empty: pictures a little off the 30 fps grid (a variable rate)
};

void PrintTo(const SourceRate& rate, std::ostream* out) { *out << rate.name << " fps"; }

class EveryPictureOfTheSourceIsKept : public CoverRender, public ::testing::WithParamInterface<SourceRate> {};

TEST_P(EveryPictureOfTheSourceIsKept, AtTheRate) {
    const SourceRate& c = GetParam();
    const fs::path source = work / "source.mp4";
    if (std::string_view(c.rate).empty()) {
        // Every odd picture 8 ms late, copied with its own time and duration (ffprobe then reads the
        // rate as 120 fps).
        make_counted_pictures(work / "even.mp4", 2.4, "30", {"-video_track_timescale", "30000"});
        test::run_test_ffmpeg({"-i", (work / "even.mp4").string(), "-c", "copy", "-bsf:v",
                               "setts=ts=TS+mod(N\\,2)*240", source.string()});
    } else {
        make_counted_pictures(source, 2.4, c.rate);
    }
    const std::vector<Picture> src = decoded_pictures(work.path(), source);
    ASSERT_GT(src.size(), 50u);
    std::size_t hard_cut_pictures = 0;
    for (const char* mode : {"hardcut", "crossfade"}) {
        SCOPED_TRACE(mode);
        const fs::path output = work / "out.mp4";
        RenderVideoRequest request = request_for(output);
        request.videoPath = source.string();
        request.mode = read_transition_mode(mode);
        request.coverDuration = 1;
        request.transitionDuration = 0.5;
        const VideoResult<std::string> rendered = render_video(request);
        ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
        const std::vector<Picture> out = decoded_pictures(work.path(), output);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back().index, src.back().index);
        // A variable rate is shown at the rate ffprobe reads, some pictures more than once.
        if (!std::string_view(c.rate).empty()) {
            EXPECT_EQ(out.size(), src.size());
        }
        if (hard_cut_pictures == 0) hard_cut_pictures = out.size();
        else EXPECT_EQ(out.size(), hard_cut_pictures);
    }
}

INSTANTIATE_TEST_SUITE_P(CoverRender, EveryPictureOfTheSourceIsKept,
                         ::testing::Values(SourceRate{"30", "30"}, SourceRate{"30000/1001", "30000/1001"},
                                           SourceRate{"24", "24"}, SourceRate{"25", "25"}, SourceRate{"60", "60"},
                                           SourceRate{"variable", ""}),
                         [](const ::testing::TestParamInfo<SourceRate>& info) {
                             return test::case_name(fmt::format("{} fps", info.param.name));
                         });

// A cover in a mode other than the two known ones takes the crossfade graph with a fade of no
// length, which FFmpeg's crossfade cannot make (it ended the whole output at the cover): it shows
// as a cut at the cover, and the output keeps every picture.
TEST_F(CoverRender, AnUnknownModeCutsAtTheCoverAndKeepsTheWholeVideo) {
    make_counted_pictures(work / "source.mp4", 3);
    const std::vector<Picture> src = decoded_pictures(work.path(), work / "source.mp4");
    RenderVideoRequest request = request_for(work / "out.mp4");
    request.videoPath = (work / "source.mp4").string();
    request.mode = read_transition_mode("fade");
    request.coverDuration = 1;
    request.transitionDuration = 0.5;
    const VideoResult<std::string> rendered = render_video(request);
    ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
    const std::vector<Picture> out = decoded_pictures(work.path(), work / "out.mp4");
    ASSERT_EQ(out.size(), src.size());
    EXPECT_EQ(out[24].index, -1);  // the cover up to its last frame
    for (std::size_t i = 25; i < out.size(); ++i) EXPECT_EQ(out[i].index, static_cast<int>(i)) << "picture " << i;
}

// --- Colours: the cover is turned into the source's range and colour description ---

// The colour tags of the first video stream, as ffprobe names them.
std::string colour_tags(const fs::path& file) {
    const VideoResult<std::string> ffprobe = find_tool("ffprobe");
    if (!ffprobe) throw std::runtime_error(format_video_error(ffprobe.error()));
    const VideoResult<std::string> out = capture_tool_output(
        *ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                   "stream=pix_fmt,color_range,color_space,color_transfer,color_primaries", "-of", "compact=p=0",
                   file.string()});
    if (!out) throw std::runtime_error(format_video_error(out.error()));
    return *out;
}

// A JPEG decodes as full-range YUV, and from FFmpeg 7 on that range travelled through the graph
// into the encoder: a smart copy's opening was tagged full range while its copied rest is limited,
// so the whole video showed washed out. On a limited-range BT.709 source, every strategy and mode,
// with a JPEG and a PNG cover: the output carries the source's tags, the picture past the cover is
// the source's, the cover's frames are the cover's.
// A clip tagged limited-range BT.709, as cameras and phones write them: smooth pictures, so that a
// re-encode can match them closely, a key frame each second.
void make_bt709_clip(const fs::path& path, double seconds) {
    const std::string length = fmt::format("{:g}", seconds);
    test::run_test_ffmpeg({"-f", "lavfi", "-i", fmt::format("testsrc2=size=320x240:rate=25:duration={},gblur=sigma=4", length),
                           "-f", "lavfi", "-i", fmt::format("sine=frequency=440:duration={}", length), "-c:v", "libx264",
                           "-preset", "ultrafast", "-crf", "10", "-g", "25", "-pix_fmt", "yuv420p", "-color_range", "tv",
                           "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-c:a", "aac",
                           path.string()});
}

struct ColourRender {
    const char* strategy;
    const char* mode;
};

void PrintTo(const ColourRender& render, std::ostream* out) { *out << render.strategy << ", " << render.mode; }

class TheOutputKeepsTheSourcesColours : public CoverRender, public ::testing::WithParamInterface<ColourRender> {};

TEST_P(TheOutputKeepsTheSourcesColours, FromAJpegAndAPngCover) {
    const auto [strategy, mode] = GetParam();
    const fs::path source = work / "bt709.mp4";
    make_bt709_clip(source, 3.5);
    const std::string source_tags = colour_tags(source);
    ASSERT_NE(source_tags.find("color_range=tv"), std::string::npos) << source_tags;
    ASSERT_NE(source_tags.find("color_space=bt709"), std::string::npos) << source_tags;
    const fs::path jpeg = work / "cover.jpg";
    const fs::path png = work / "cover.png";
    for (const fs::path& cover : {jpeg, png})
        test::make_from_sources({"-f", "lavfi", "-i", "testsrc=size=320x240,gblur=sigma=3", "-frames:v", "1",
                                 "-pix_fmt", cover == jpeg ? "yuvj420p" : "rgb24", "-q:v", "1", cover.string()});
    for (const fs::path& cover : {jpeg, png}) {
        SCOPED_TRACE(cover.filename().string());
        const fs::path output = work / "out.mp4";
        RenderVideoRequest request = request_for(output);
        request.videoPath = source.string();
        request.imagePath = cover.string();
        request.renderStrategy = read_render_strategy(strategy);
        request.mode = read_transition_mode(mode);
        request.coverDuration = 2;
        request.transitionDuration = 0.6;
        request.crf = 8;
        const VideoResult<std::string> rendered = render_video(request);
        ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
        EXPECT_EQ(colour_tags(output), source_tags);
        EXPECT_GT(psnr(frame_at(work.path(), output, 0.5), scaled_image(work.path(), cover)), 35);
        for (const double t : {2.5, 3.2}) {
            EXPECT_GT(psnr(frame_at(work.path(), output, t), frame_at(work.path(), source, t)), 45) << "at " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CoverRender, TheOutputKeepsTheSourcesColours,
                         ::testing::Values(ColourRender{"full_reencode", "hardcut"},
                                           ColourRender{"full_reencode", "crossfade"},
                                           ColourRender{"smart_copy", "hardcut"},
                                           ColourRender{"smart_copy", "crossfade"}),
                         [](const ::testing::TestParamInfo<ColourRender>& info) {
                             return test::case_name(fmt::format("{} {}", info.param.strategy, info.param.mode));
                         });

// The other kinds of cover a user brings: a WebP image (decoded as YUV, like a JPEG but limited
// range) and a CMYK JPEG from print software (decoded to RGB through its inks). Each is turned
// into the source's colours as a PNG is.
TEST_F(CoverRender, WebpAndCmykCoversTakeTheSourcesColours) {
    const fs::path source = work / "bt709.mp4";
    make_bt709_clip(source, 3);
    const std::string source_tags = colour_tags(source);
    const fs::path webp = work / "cover.webp";
    test::run_test_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240,gblur=sigma=3", "-frames:v", "1", "-c:v",
                           "libwebp", "-quality", "95", webp.string()});
    const fs::path cmyk = work / "print.jpg";
    test::make_cmyk_jpeg(cmyk, 320, 240);
    ASSERT_NE(colour_tags(cmyk).find("pix_fmt=gbrap"), std::string::npos) << "FFmpeg reads the file as its inks";
    for (const char* strategy : {"full_reencode", "smart_copy"}) {
        for (const fs::path& cover : {webp, cmyk}) {
            SCOPED_TRACE(fmt::format("{}, {}", strategy, cover.filename().string()));
            const fs::path output = work / "out.mp4";
            RenderVideoRequest request = request_for(output);
            request.videoPath = source.string();
            request.imagePath = cover.string();
            request.renderStrategy = read_render_strategy(strategy);
            request.mode = read_transition_mode("hardcut");
            request.coverDuration = 1;
            request.crf = 8;
            const VideoResult<std::string> rendered = render_video(request);
            ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
            EXPECT_EQ(colour_tags(output), source_tags);
            EXPECT_GT(psnr(frame_at(work.path(), output, 0.5), scaled_image(work.path(), cover)), 35);
            EXPECT_GT(psnr(frame_at(work.path(), output, 2.2), frame_at(work.path(), source, 2.2)), 45);
        }
    }
}

// A transparent cover showed the colours its transparent pixels hide: it is laid over black
// before it is fitted, in every fit and both strategies.
TEST_F(CoverRender, ATransparentCoverIsLaidOverBlack) {
    make_counted_pictures(work / "source.mp4", 3);
    // Smooth colours, transparent at the left edge, opaque at the right, half-transparent between.
    const fs::path cover = work / "half.png";
    test::run_test_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240,gblur=sigma=3,format=rgba,"
                           "geq=r='r(X\\,Y)':g='g(X\\,Y)':b='b(X\\,Y)':a='255*X/W'",
                           "-frames:v", "1", cover.string()});
    // The same picture laid over black by FFmpeg's own overlay, in RGB.
    const fs::path over_black = work / "over_black.png";
    test::run_test_ffmpeg({"-f", "lavfi", "-i", "color=black:size=320x240", "-i", cover.string(), "-filter_complex",
                           "[0][1]overlay=format=rgb,format=rgb24", "-frames:v", "1", over_black.string()});
    const Frame expected = scaled_image(work.path(), over_black);
    ASSERT_LT(psnr(scaled_image(work.path(), cover), expected), 25) << "the hidden colours must tell";
    for (const char* strategy : {"full_reencode", "smart_copy"}) {
        for (const char* fit : {"cover", "contain", "blur"}) {
            SCOPED_TRACE(fmt::format("{}, {}", strategy, fit));
            const fs::path output = work / "out.mp4";
            RenderVideoRequest request = request_for(output);
            request.videoPath = (work / "source.mp4").string();
            request.imagePath = cover.string();
            request.renderStrategy = read_render_strategy(strategy);
            request.imageFitMode = read_image_fit(fit);
            request.coverDuration = 1;
            const VideoResult<std::string> rendered = render_video(request);
            ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
            EXPECT_GT(psnr(frame_at(work.path(), output, 0.5), expected), 35);
        }
    }
}

}  // namespace
}  // namespace orvane::video
