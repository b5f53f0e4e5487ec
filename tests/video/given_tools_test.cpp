// The engine's jobs run the ffmpeg and ffprobe they are given, and report a missing one where the
// job needs it, whatever the process's PATH holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "support/media_fixtures.h"
#include "support/render_requests.h"
#include "support/scoped_env.h"
#include "video/cover_render.h"
#include "video/hires_audio.h"
#include "video/tool_choice.h"
#include "video/video_probe.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Lines in a log file; 0 when there is none yet.
std::size_t lines_in(const fs::path& log) {
    if (!fs::exists(log)) return 0;
    const std::string text = test::read_text_file(log);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class GivenTools : public ::testing::Test {
protected:
    void SetUp() override {
        test::make_test_clip(work / "clip.mp4", 3.0, 160, 120);
        test::make_test_image(work / "cover.png", 160, 120);
        fs::create_directories(work / "given");
        // Outside PATH: each notes its run, then hands it to the real tool.
        for (const char* name : {"ffmpeg", "ffprobe"})
            test::write_fake_tool(work / "given", name,
                                  fmt::format("printf '%s\\n' \"$1\" >> {}\nexec {} \"$@\"",
                                              test::shell_quote(log(name).string()),
                                              test::shell_quote(test::tool_on_path(name))));
    }

    fs::path log(const char* name) const { return work / fmt::format("{}.runs", name); }
    MediaTools given() const { return {(work / "given" / "ffmpeg").string(), (work / "given" / "ffprobe").string()}; }

    TempDir work;
};

TEST_F(GivenTools, EveryJobRunsTheCopiesItIsGivenAndNoOther) {
    const std::string clip = (work / "clip.mp4").string();
    const std::string cover = (work / "cover.png").string();
    const auto cover_render = [&](const char* strategy, const char* mode, const char* output) {
        RenderVideoRequest request = test::hard_cut_request(cover, clip, (work / output).string(), strategy, 1.0);
        request.mode = read_transition_mode(mode);
        request.transitionDuration = request.mode == TransitionMode::HardCut ? 0.0 : 0.5;
        return [this, request] {
            const VideoResult<std::string> written = render_video(given(), request);
            return written ? std::string() : format_video_error(written.error());
        };
    };
    struct Case {
        const char* name;
        std::function<std::string()> job;  // the failure's text, empty on success
        bool runs_ffmpeg;
    };
    const Case cases[] = {
        {"probe",
         [&] {
             const VideoResult<VideoMetadata> probed = probe_video(given(), clip);
             return probed ? std::string() : format_video_error(probed.error());
         },
         false},
        {"full re-encode, crossfade", cover_render("full_reencode", "crossfade", "full.mp4"), true},
        {"smart copy, hard cut", cover_render("smart_copy", "hardcut", "smart.mp4"), true},
        {"HiRes",
         [&] {
             const VideoResult<std::string> written =
                 render_hires_audio(given(), clip, (work / "hires.mkv").string(), false, false);
             return written ? std::string() : format_video_error(written.error());
         },
         true},
    };
    // No copy but the given ones can be found, so a job that chose again would fail.
    const test::ScopedEnv no_path{"PATH", (work / "empty").string()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t ffmpeg_before = lines_in(log("ffmpeg"));
        const std::size_t ffprobe_before = lines_in(log("ffprobe"));
        EXPECT_EQ(c.job(), "");
        EXPECT_GT(lines_in(log("ffprobe")), ffprobe_before);
        EXPECT_EQ(lines_in(log("ffmpeg")) > ffmpeg_before, c.runs_ffmpeg);
    }
}

// A tool the command's choice did not find is reported where the job needs it, after the
// refusals before that point, though PATH holds a copy.
TEST_F(GivenTools, AMissingToolIsToldWhereTheJobNeedsIt) {
    const std::string clip = (work / "clip.mp4").string();
    const std::string cover = (work / "cover.png").string();
    const MediaTools no_ffprobe{given().ffmpeg, std::unexpected(VideoError::ffmpeg_not_found("ffprobe not found in PATH"))};
    const MediaTools no_ffmpeg{std::unexpected(VideoError::ffmpeg_not_found("ffmpeg not found in PATH")), given().ffprobe};
    const std::string missing_ffprobe = "FFmpeg not found: ffprobe not found in PATH";
    const std::string missing_ffmpeg = "FFmpeg not found: ffmpeg not found in PATH";
    const auto shown = [](const VideoResult<std::string>& result) {
        return result ? std::string("success") : format_video_error(result.error());
    };

    const auto probed = probe_video(no_ffprobe, clip);
    ASSERT_FALSE(probed);
    EXPECT_EQ(format_video_error(probed.error()), missing_ffprobe);
    EXPECT_TRUE(probe_video(no_ffmpeg, clip));

    for (const char* strategy : {"full_reencode", "smart_copy"}) {
        SCOPED_TRACE(strategy);
        const auto request = test::hard_cut_request(cover, clip, (work / "out.mp4").string(), strategy, 1.0);
        EXPECT_EQ(shown(render_video(no_ffprobe, request)), missing_ffprobe);
        EXPECT_EQ(shown(render_video(no_ffmpeg, request)), missing_ffmpeg);
        // The output's refusal comes before the probe that needs ffprobe.
        const auto onto_source = test::hard_cut_request(cover, clip, clip, strategy, 1.0);
        const std::string refused = shown(render_video(no_ffprobe, onto_source));
        EXPECT_TRUE(refused.starts_with("Invalid output path: ")) << refused;
        EXPECT_FALSE(fs::exists(work / "out.mp4"));
    }
    EXPECT_EQ(shown(render_hires_audio(no_ffprobe, clip, (work / "hires.mkv").string(), false, false)),
              missing_ffprobe);
    // The output's extension is refused before the probes that need ffprobe.
    const std::string refused = shown(render_hires_audio(no_ffprobe, clip, (work / "hires.mp4").string(), false, false));
    EXPECT_TRUE(refused.starts_with("Invalid output path: ")) << refused;
    EXPECT_FALSE(fs::exists(work / "hires.mkv"));
}

}  // namespace
}  // namespace orvane::video
