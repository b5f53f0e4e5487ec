/*
 * Runs the render request's checks and text readers over tables of made-up paths, lengths and
 * codec names, with no media file and no FFmpeg run. Requests are filled through the same readers
 * that the third test covers, so a misspelt mode in the durations table becomes Unknown before the
 * check sees it. A refusal is compared by its kind and by its payload, the bare text that
 * format_video_error puts behind a prefix.
 */
#include "video/render_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvane::video {
namespace {

// These texts are written out here instead of being taken from the header, so a change of wording
// in the checks fails the table.
constexpr const char* kCoverPositive = "cover_duration must be greater than 0";
constexpr const char* kCoverShorter = "cover_duration must be less than video duration";
constexpr const char* kTransitionPositive = "transition_duration must be greater than 0 for crossfade mode";
constexpr const char* kTransitionShorter = "transition_duration must be less than cover_duration";

// std::get throws when the payload holds another alternative, so an error of an unexpected shape
// fails the test instead of comparing as some default text.
std::string payload(const VideoError& error) { return std::get<std::string>(error.payload); }

struct DurationCase {
    std::string mode;
    double cover;
    double transition;
    double video;
    std::optional<double> effective;  // none: refused with `refusal`
    // Null exactly where `effective` has a value, so it may be read in the refusal branch only.
    const char* refusal;
};

// The check returns the transition to use: the requested one for a crossfade, 0 for any other
// mode. A cover of 5.5 with a transition of 5 in a 6 s video gives 5, although the two add up to
// more than the video.
TEST(ValidateCoverAndTransition, Table) {
    // Every ordered comparison with nan is false, so a test written as "cover <= 0" would let it
    // pass. The table wants it refused as not greater than 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const DurationCase cases[] = {
        // The cover is checked first, also in crossfade mode with a zero transition.
        {"crossfade", 0, 0, 6, std::nullopt, kCoverPositive},
        {"hardcut", -1, 0, 6, std::nullopt, kCoverPositive},
        {"hardcut", nan, 0, 6, std::nullopt, kCoverPositive},
        // Equality is refused.
        {"hardcut", 6, 0, 6, std::nullopt, kCoverShorter},
        {"hardcut", 7, 0, 6, std::nullopt, kCoverShorter},
        {"hardcut", 5.999, 0, 6, 0.0, nullptr},
        // Outside "crossfade" the transition is not looked at.
        {"hardcut", 3, -5, 6, 0.0, nullptr},
        {"hardcut", 3, 100, 6, 0.0, nullptr},
        {"hardcut", 3, nan, 6, 0.0, nullptr},
        {"Crossfade", 3, 0, 6, 0.0, nullptr},
        {"crossfade ", 3, 9, 6, 0.0, nullptr},
        {"fade", 3, -1, 6, 0.0, nullptr},
        {"", 3, 3, 6, 0.0, nullptr},
        // Crossfade: the transition is bounded by the cover, not by the video.
        {"crossfade", 3, 0, 6, std::nullopt, kTransitionPositive},
        {"crossfade", 3, -0.5, 6, std::nullopt, kTransitionPositive},
        {"crossfade", 3, nan, 6, std::nullopt, kTransitionPositive},
        {"crossfade", 3, 3, 6, std::nullopt, kTransitionShorter},
        {"crossfade", 3, 4, 6, std::nullopt, kTransitionShorter},
        {"crossfade", 3, 2.999, 6, 2.999, nullptr},
        {"crossfade", 3, 0.6, 6, 0.6, nullptr},
        {"crossfade", 5.5, 5, 6, 5.0, nullptr},
    };
    for (const DurationCase& c : cases) {
        SCOPED_TRACE("mode \"" + c.mode + "\" cover " + std::to_string(c.cover) + " transition " +
                     std::to_string(c.transition));
        RenderVideoRequest request;
        // "Crossfade" and "crossfade " turn into Unknown here, which is why a transition of 9
        // under a cover of 3 is accepted with a result of 0.
        request.mode = read_transition_mode(c.mode);
        request.coverDuration = c.cover;
        request.transitionDuration = c.transition;
        // Only the last value, the video's length, differs by case; the size and rate are the same
        // throughout.
        VideoMetadata metadata{320, 240, 25, c.video};
        const VideoResult<double> result = validate_cover_and_transition(request, metadata);
        if (c.effective) {
            ASSERT_TRUE(result.has_value()) << payload(result.error());
            // Exact equality is right for these doubles: the result is 0 or the request's own
            // transition, with no arithmetic between.
            EXPECT_EQ(*result, *c.effective);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, VideoErrorKind::InvalidDuration);
            EXPECT_EQ(payload(result.error()), c.refusal);
            EXPECT_EQ(format_video_error(result.error()), std::string("Invalid duration: ") + c.refusal);
        }
    }
}

// The check reads the path as text and looks for a dot in its last component. A dot that starts
// the name (.mp4) or sits in a folder's name (/out.d/clip) does not count, yet a name ending in a
// dot passes, and so does an extension no muxer need know. A trailing slash passes here too;
// prepare_output is what refuses it.
TEST(CheckOutputPath, Table) {
    constexpr const char* kEmpty = "output_path is empty";
    constexpr const char* kNoExtension = "output_path must include a file extension (e.g. .mp4)";
    const struct {
        std::string path;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"", kEmpty},
        {"   ", kEmpty},
        {"\t\n\r\v\f", kEmpty},
        {"\u3000\u00a0\u2003\u0085", kEmpty},  // ideographic, no-break, em and next-line spaces
        {"/out/clip", kNoExtension},
        {"/out/.mp4", kNoExtension},
        {"/out/..", kNoExtension},
        {"/out/.", kNoExtension},
        {"/", kNoExtension},
        {"C:\\out\\clip", kNoExtension},
        {"/out.d/clip", kNoExtension},
        {"\u200b", kNoExtension},  // a zero-width space is not white space
        {"\xff", kNoExtension},    // invalid UTF-8 is kept, not trimmed
        {"/out/clip.", nullptr},
        {"/out/clip.mp4", nullptr},
        {" /out/clip.mp4", nullptr},
        {"/out/clip.mp4/", nullptr},
        {"clip.mp4", nullptr},
        {"C:\\out\\clip.mp4", nullptr},
        {"/out/clip.xyz", nullptr},
        {"/out/封面.mov", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("path \"" + c.path + "\"");
        const VideoResult<void> result = check_output_path(c.path);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(result.has_value());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, VideoErrorKind::InvalidOutputPath);
            EXPECT_EQ(payload(result.error()), c.refusal);
        }
    }
}

}  // namespace
// The page's texts are read once, byte for byte and case-sensitively; every other text takes the
// default: an unknown mode (neither cut nor fade), the filling fit, the full re-encode, a copy.
TEST(RequestChoices, OnlyTheExactTextsChoose) {
    // Each text goes through all four readers, and at most one column leaves its default. That
    // shows a word is understood by its own reader and ignored by the other three.
    const struct {
        // A std::string rather than a C string, so that "aac\0" keeps its fourth byte; a
        // comparison that stopped at the zero would take it for "aac".
        std::string text;
        TransitionMode mode;
        ImageFit fit;
        RenderStrategy strategy;
        AudioStrategy audio;
    } cases[] = {
        {"hardcut", TransitionMode::HardCut, ImageFit::Cover, RenderStrategy::FullReencode, AudioStrategy::Copy},
        {"crossfade", TransitionMode::Crossfade, ImageFit::Cover, RenderStrategy::FullReencode, AudioStrategy::Copy},
        {"blur", TransitionMode::Unknown, ImageFit::Blur, RenderStrategy::FullReencode, AudioStrategy::Copy},
        {"contain", TransitionMode::Unknown, ImageFit::Contain, RenderStrategy::FullReencode, AudioStrategy::Copy},
        {"smart_copy", TransitionMode::Unknown, ImageFit::Cover, RenderStrategy::SmartCopy, AudioStrategy::Copy},
        {"aac", TransitionMode::Unknown, ImageFit::Cover, RenderStrategy::FullReencode, AudioStrategy::Aac},
        {"Crossfade", TransitionMode::Unknown, ImageFit::Cover, RenderStrategy::FullReencode, AudioStrategy::Copy},
        {"HARDCUT", TransitionMode::Unknown, ImageFit::Cover, RenderStrategy::FullReencode, AudioStrategy::Copy},
        {"hardcut ", TransitionMode::Unknown, ImageFit::Cover, RenderStrategy::FullReencode, AudioStrategy::Copy},
        {"Blur", TransitionMode::Unknown, ImageFit::Cover, RenderStrategy::FullReencode, AudioStrategy::Copy},
        {"CONTAIN", TransitionMode::Unknown, ImageFit::Cover, RenderStrategy::FullReencode, AudioStrategy::Copy},
        {"Smart_copy", TransitionMode::Unknown, ImageFit::Cover, RenderStrategy::FullReencode, AudioStrategy::Copy},
        {"AAC", TransitionMode::Unknown, ImageFit::Cover, RenderStrategy::FullReencode, AudioStrategy::Copy},
        {" aac", TransitionMode::Unknown, ImageFit::Cover, RenderStrategy::FullReencode, AudioStrategy::Copy},
        {std::string("aac\0", 4), TransitionMode::Unknown, ImageFit::Cover, RenderStrategy::FullReencode,
         AudioStrategy::Copy},
        {"", TransitionMode::Unknown, ImageFit::Cover, RenderStrategy::FullReencode, AudioStrategy::Copy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(read_transition_mode(c.text), c.mode);
        EXPECT_EQ(read_image_fit(c.text), c.fit);
        EXPECT_EQ(read_render_strategy(c.text), c.strategy);
        EXPECT_EQ(read_audio_strategy(c.text), c.audio);
    }
}

// Which sounds a copy is refused, by the output's extension and FFmpeg's major version: 5 and 7
// each as measured, any other version only what both refuse; every sound of the source counts.
TEST(CheckAudioCopy, ByContainerCodecAndVersion) {
    const struct {
        const char* output;
        // The codecs of all the source's sounds. One refused codec is enough: aac beside pcm_s16le
        // is refused at version 5, and the message names pcm_s16le. An empty list and a codec the
        // table does not know both pass.
        std::vector<std::string> codecs;
        // For example, pcm_s16le into MP4 is refused at 5 but not at 7, so 6, 8 and 0 accept it,
        // while pcm_mulaw is refused at 6 as well.
        std::uint32_t major;
        // The check concerns copies only: the pcm_s16le that is refused at version 5 passes once
        // the strategy is "aac".
        const char* audio;
        const char* refused_codec;  // null: accepted
    } cases[] = {
        {"/out/clip.mp4", {"pcm_s16le"}, 5, "copy", "pcm_s16le"},
        {"/out/clip.mp4", {"pcm_s16le"}, 7, "copy", nullptr},
        {"/out/clip.mp4", {"pcm_s16le"}, 6, "copy", nullptr},
        {"/out/clip.mp4", {"pcm_s16le"}, 8, "copy", nullptr},
        {"/out/clip.mp4", {"pcm_s16le"}, 0, "copy", nullptr},
        {"/out/clip.mp4", {"pcm_mulaw"}, 6, "copy", "pcm_mulaw"},
        {"/out/clip.mp4", {"pcm_mulaw"}, 7, "copy", "pcm_mulaw"},
        {"/out/clip.mp4", {"flac"}, 5, "copy", "flac"},
        {"/out/clip.mp4", {"flac"}, 7, "copy", nullptr},
        {"/out/clip.MP4", {"pcm_s24le"}, 5, "copy", "pcm_s24le"},
        {"/out/clip.mp4", {"aac", "pcm_s16le"}, 5, "copy", "pcm_s16le"},
        {"/out/clip.mp4", {"aac", "mp3", "ac3"}, 5, "copy", nullptr},
        {"/out/clip.mp4", {"pcm_s16le"}, 5, "aac", nullptr},
        {"/out/clip.mp4", {}, 5, "copy", nullptr},
        {"/out/clip.mp4", {"some_future_codec"}, 5, "copy", nullptr},
        {"/out/clip.m4v", {"mp3"}, 7, "copy", "mp3"},
        {"/out/clip.m4v", {"alac"}, 7, "copy", nullptr},
        {"/out/clip.mov", {"pcm_s16le"}, 5, "copy", nullptr},
        {"/out/clip.mov", {"opus"}, 7, "copy", "opus"},
        {"/out/clip.mkv", {"pcm_s16le", "truehd"}, 5, "copy", nullptr},
        {"/out/clip.mp4 ", {"pcm_s16le"}, 5, "copy", nullptr},  // FFmpeg chooses no MP4 muxer for "mp4 "
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.output << " " << c.codecs.size() << " sounds, FFmpeg " << c.major
                                          << ", " << c.audio);
        RenderVideoRequest request;
        // The output's path and the audio strategy are all that is set; the request's other fields
        // keep their defaults.
        request.outputPath = c.output;
        request.audioStrategy = read_audio_strategy(c.audio);
        const VideoResult<void> checked = check_audio_copy(request, c.codecs, c.major);
        if (c.refused_codec == nullptr) {
            EXPECT_TRUE(checked);
            // An accepted case has no error, so the lines below must not read one.
            continue;
        }
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().kind, VideoErrorKind::InvalidDuration);
        // Takes what follows the last dot, in the path's own case: "/out/clip.MP4" gives "MP4",
        // and the refusal must equal the text built from that.
        const std::string extension = std::string(c.output).substr(std::string(c.output).rfind('.') + 1);
        EXPECT_EQ(payload(checked.error()), audio_copy_refused_text(c.refused_codec, extension));
    }
    // The loop compares refusals with this same function's result, so a change of wording would
    // pass there; this line pins the full text, with the container's name in capitals.
    EXPECT_EQ(audio_copy_refused_text("pcm_s16le", "mp4"),
              "音频 copy 无法把 pcm_s16le 音频写入 MP4 文件；请把音频策略改为 aac 重编码，或输出 MKV");
}

}  // namespace orvane::video
