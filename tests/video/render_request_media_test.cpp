// The render request's checks on real renders: a sound that the output's container cannot take by
// copy is refused before any run, and only where the FFmpeg that runs would refuse it; a cover must
// be shorter than the picture itself, not only than a longer sound.
#include "video/render_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/process/child_process.h"
#include "support/case_names.h"
#include "support/media_fixtures.h"
#include "video/cover_render.h"
#include "video/packet_probe.h"
#include "video/video_probe.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;

std::string shown(const VideoError& error) { return format_video_error(error); }

// The codec of the output's first audio stream, or "" when it has none.
std::string audio_codec(const fs::path& file) {
    auto outcome = platform::run_child(test::tool_on_path("ffprobe"),
                                       {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name",
                                        "-of", "default=nw=1:nk=1", file.string()});
    // A failed probe gives "" as well, so a caller that expects a codec's name fails on a broken
    // output instead of passing.
    if (!outcome || !outcome->succeeded()) return "";
    // nk=1 leaves the bare value, but a line break still follows it and would spoil the comparison
    // with a codec's name.
    std::string name = outcome->standard_output;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
}

// Whether this FFmpeg itself copies the source's sound into a file of `extension`: the yardstick
// for every refusal (none may refuse what would have worked).
bool ffmpeg_copies_sound(const fs::path& source, const fs::path& work, const std::string& extension) {
    // No -f is given below, so the extension alone chooses the muxer, as it does for a user's
    // output.
    const fs::path trial = work / ("trial." + extension);
    // Mapping 0:a leaves the picture out, so a failure here speaks of the sound and the container
    // only.
    auto outcome = platform::run_child(test::tool_on_path("ffmpeg"),
                                       {"-hide_banner", "-nostdin", "-v", "error", "-y", "-i", source.string(),
                                        "-map", "0:a", "-c", "copy", trial.string()});
    return outcome && outcome->succeeded();
}

// Gives each test its own temporary folder with a cover image in it, and a builder for hard-cut
// requests that differ only in what these tests vary.
class RenderRequestMedia : public ::testing::Test {
protected:
    void SetUp() override { test::make_test_image(image_, 160, 120); }

    RenderVideoRequest request(const fs::path& video, const std::string& output_name, const char* strategy,
                               const char* audio, double cover) {
        RenderVideoRequest r;
        r.imagePath = image_.string();
        r.videoPath = video.string();
        r.outputPath = (temp_ / output_name).string();
        r.mode = read_transition_mode("hardcut");
        r.coverDuration = cover;
        // Has no effect here: the transition is checked and used in crossfade mode, and this
        // request is a hard cut.
        r.transitionDuration = 0.5;
        r.imageFitMode = read_image_fit("cover");
        r.renderStrategy = read_render_strategy(strategy);
        r.audioStrategy = read_audio_strategy(audio);
        r.preset = "ultrafast";
        r.crf = 23;
        return r;
    }

    // Must stay declared before image_, whose initialiser joins a name to it; members are
    // initialised in the order of declaration.
    test::TempDir temp_;
    fs::path image_ = temp_ / "cover.png";
};

// --- a camera's sound and the audio strategy ------------------------------------------------

struct CameraSound {
    const char* name;
    const char* codec;            // the sound's encoder, which is also ffprobe's name of it
    const char* output;           // the output's extension
    const char* render_strategy;  // "smart_copy" or "full_reencode"
};

// GoogleTest finds this by the argument's namespace and prints the name for a failing case instead
// of the struct's raw bytes.
void PrintTo(const CameraSound& sound, std::ostream* out) { *out << sound.name; }

// The fixture is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CameraMovSound : public RenderRequestMedia, public ::testing::WithParamInterface<CameraSound> {};

TEST_P(CameraMovSound, CopyIsRefusedInOneLineExactlyWhereFfmpegRefusesItAndAacAlwaysRenders) {
    const CameraSound& c = GetParam();
    // A camera's MOV: H.264 picture, uncompressed sound.
    const fs::path camera = temp_ / "camera.mov";
    test::make_test_clip(camera, 3, 320, 240, {"-c:a", c.codec});
    // Confirms the premise: with another sound in the clip, the table would be asked about one
    // codec and FFmpeg about another.
    ASSERT_EQ(audio_codec(camera), c.codec);

    const RenderVideoRequest copy = request(camera, fmt::format("copy.{}", c.output), c.render_strategy, "copy", 1.0);
    // The expectation follows the installed FFmpeg: 16-bit PCM into MP4 is refused at major
    // version 5 and accepted at 7, so the same case may take either branch below.
    const bool refused = audio_copy_refused(c.output, c.codec, static_cast<std::uint32_t>(test::test_ffmpeg_major_version()));
    // Compared for equality, so it catches both mistakes: refusing a copy that would have worked,
    // and letting through one that fails.
    EXPECT_EQ(refused, !ffmpeg_copies_sound(camera, temp_.path(), c.output))
        << "the table and this FFmpeg disagree";
    // The output exists before the render. A refusal must leave this text as it is, while a
    // successful render must replace it, or no codec would be read from it.
    test::write_text_file(copy.outputPath, "earlier output");
    const auto copied = render_video(copy);
    if (refused) {
        ASSERT_FALSE(copied) << "rendered a sound this FFmpeg cannot copy";
        // A refused sound is reported under the InvalidDuration kind, hence a prefix that says
        // nothing of sound.
        EXPECT_EQ(shown(copied.error()), "Invalid duration: " + audio_copy_refused_text(c.codec, c.output));
        EXPECT_EQ(shown(copied.error()).find('\n'), std::string::npos);
        EXPECT_EQ(test::read_text_file(copy.outputPath), "earlier output");
    } else {
        ASSERT_TRUE(copied) << shown(copied.error());
        EXPECT_EQ(audio_codec(copy.outputPath), c.codec);
    }

    // Runs in every case, also after a refused copy, since the refusal's text recommends aac as
    // the way out. It writes to another file, so the copy's result cannot stand in for it.
    const RenderVideoRequest aac = request(camera, fmt::format("aac.{}", c.output), c.render_strategy, "aac", 1.0);
    const auto encoded = render_video(aac);
    ASSERT_TRUE(encoded) << shown(encoded.error());
    EXPECT_EQ(audio_codec(aac.outputPath), "aac");
}

INSTANTIATE_TEST_SUITE_P(
    RenderRequestMedia, CameraMovSound,
    ::testing::Values(CameraSound{"16-bit PCM into MP4 by smart copy", "pcm_s16le", "mp4", "smart_copy"},
                      CameraSound{"16-bit PCM into MP4 by the full re-encode", "pcm_s16le", "mp4", "full_reencode"},
                      CameraSound{"24-bit PCM into MP4 by smart copy", "pcm_s24le", "mp4", "smart_copy"},
                      CameraSound{"big-endian PCM into MP4 by the full re-encode", "pcm_s16be", "mp4",
                                  "full_reencode"},
                      CameraSound{"16-bit PCM into MKV by smart copy", "pcm_s16le", "mkv", "smart_copy"},
                      CameraSound{"16-bit PCM into MOV by the full re-encode", "pcm_s16le", "mov", "full_reencode"},
                      CameraSound{"AAC into MP4 by smart copy", "aac", "mp4", "smart_copy"}),
    test::NamedCase{});

// --- a picture shorter than its sound -------------------------------------------------------

struct ShortPicture {
    const char* name;
    const char* container;
    const char* render_strategy;
};

void PrintTo(const ShortPicture& clip, std::ostream* out) { *out << clip.name; }

class PictureShorterThanSound : public RenderRequestMedia, public ::testing::WithParamInterface<ShortPicture> {};

TEST_P(PictureShorterThanSound, TheCoverIsMeasuredOnThePicture) {
    const ShortPicture& c = GetParam();
    // 5 s of picture at 25 fps beside 10 s of sound.
    const fs::path clip = temp_ / fmt::format("short-picture.{}", c.container);
    // Without -shortest both streams keep their own length, so the file as a whole lasts twice as
    // long as its picture.
    test::run_test_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=5", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=48000:duration=10", "-map", "0:v", "-map", "1:a", "-c:v",
                           "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac",
                           clip.string()});
    const auto probed = probe_video(clip.string());
    ASSERT_TRUE(probed) << shown(probed.error());
    // The tolerance is one picture at 25 fps (1/25 = 0.04 s) and a little rounding; the file's
    // overall 10 s would fail it.
    EXPECT_NEAR(probed->duration, 5.0, 0.04 + 0.001);

    // Six seconds lies between the two lengths, above the picture's 5 and below the sound's 10, so
    // a check against the longer one would let it through.
    const RenderVideoRequest too_long = request(clip, "six.mp4", c.render_strategy, "copy", 6.0);
    const auto refused = render_video(too_long);
    ASSERT_FALSE(refused) << "a 6 s cover was laid over 5 s of picture";
    EXPECT_EQ(shown(refused.error()), std::string("Invalid duration: ") + std::string(kCoverNotShorterText));
    EXPECT_FALSE(fs::exists(too_long.outputPath));

    // A shorter cover renders: the picture's last two seconds follow it, the sound runs on.
    const RenderVideoRequest fits = request(clip, "three.mp4", c.render_strategy, "copy", 3.0);
    const auto rendered = render_video(fits);
    ASSERT_TRUE(rendered) << shown(rendered.error());
    const auto listing = probe_packets(test::tool_on_path("ffprobe"), fits.outputPath);
    ASSERT_TRUE(listing) << shown(listing.error());
    const auto picture = stream_span(*listing, "video", 0.04);
    const auto sound = stream_span(*listing, "audio", 0.0);
    ASSERT_TRUE(picture && sound);
    // 5 s at 25 fps is 125 pictures. The cover takes the place of the first 3 s (75 pictures) and
    // 50 of the source's follow; a cover put in front instead would give 200.
    EXPECT_NEAR(static_cast<double>(picture->packets), 125.0, 1.0);
    EXPECT_NEAR(picture->duration(), 5.0, 0.04 + 0.002);
    // Measured from the picture's start, so a common offset of both streams does not count. About
    // 10 s shows that the sound was not cut to the picture's length.
    EXPECT_NEAR(sound->end - picture->start, 10.0, 0.05);
}

// The container varies on the source's side only; both tests' renders go to MP4, by each of the
// two strategies.
INSTANTIATE_TEST_SUITE_P(RenderRequestMedia, PictureShorterThanSound,
                         ::testing::Values(ShortPicture{"MP4 by smart copy", "mp4", "smart_copy"},
                                           ShortPicture{"MP4 by the full re-encode", "mp4", "full_reencode"},
                                           ShortPicture{"MKV by smart copy", "mkv", "smart_copy"},
                                           ShortPicture{"MKV by the full re-encode", "mkv", "full_reencode"}),
                         test::NamedCase{});

}  // namespace
}  // namespace orvane::video
