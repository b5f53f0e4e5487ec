// Smart copy of a source whose picture stops short of what its index claims: a partly downloaded
// "fast start" MP4 (index first, so every reader takes it for whole), and a source cut short while
// the render runs. Each render answers with a failure that names the cause, well within its bounds,
// and leaves nothing behind: no tool running, no work folder, no hidden file beside the output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/process/child_process.h"
#include "support/media_fixtures.h"
#include "support/process_groups.h"
#include "support/scoped_env.h"
#include "video/cover_render.h"
#include "video/packet_probe.h"
#include "video/tool_choice.h"
#include "video/tool_run.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr double kClaimedSeconds = 40;
constexpr double kCover = 3;

// Where the first video stream's last picture ends, as its packets say.
double picture_end(const fs::path& file) {
    auto ffprobe = find_tool_in("ffprobe", std::nullopt, std::getenv("PATH") ? std::getenv("PATH") : "");
    if (!ffprobe) throw std::runtime_error(format_video_error(ffprobe.error()));
    auto end = probe_picture_end(*ffprobe, file.string(), 1.0 / 25);
    if (!end || !*end) throw std::runtime_error("no picture end for " + file.string());
    return **end;
}

std::vector<std::string> dot_files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with('.')) names.push_back(entry.path().filename().string());
    return names;
}

class CutShortSource : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(temp_ / "tmp");
        fs::create_directory(temp_ / "out");
        test::make_test_image(image_, 160, 120);
        // A "fast start" MP4 as a download begins it: the index of all 40 s, then the picture.
        test::make_test_clip(whole_, kClaimedSeconds, 160, 120, {"-movflags", "+faststart"});
        // Short bounds, so that a run left waiting shows quickly: every legitimate pause of these
        // tiny renders is far shorter than the stall bound.
        ToolBounds quick = saved_bounds_;
        quick.ffmpeg_stall = std::chrono::milliseconds(5000);
        quick.allowance = std::chrono::milliseconds(60'000);
        set_tool_bounds(quick);
    }
    void TearDown() override { set_tool_bounds(saved_bounds_); }

    // The first bytes of the whole clip, `fraction` of them: a partial download.
    void cut_copy(const fs::path& path, double fraction) const {
        fs::copy_file(whole_, path, fs::copy_options::overwrite_existing);
        fs::resize_file(path, static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(whole_)) * fraction));
    }

    RenderVideoRequest request(const fs::path& video, const char* mode) const {
        RenderVideoRequest r;
        r.imagePath = image_.string();
        r.videoPath = video.string();
        r.outputPath = (temp_ / "out" / "result.mp4").string();
        r.mode = read_transition_mode(mode);
        r.coverDuration = kCover;
        r.transitionDuration = 1;
        r.imageFitMode = read_image_fit("cover");
        r.renderStrategy = read_render_strategy("smart_copy");
        r.audioStrategy = read_audio_strategy("copy");
        r.preset = "ultrafast";
        r.crf = 23;
        return r;
    }

    // Renders on a thread of its own and gives its answer; a render that has not answered in a
    // generous while (many times the bounds) fails the test, and its tools are ended so that it
    // returns.
    VideoResult<std::string> render_within_bounds(const RenderVideoRequest& r) {
        std::future<VideoResult<std::string>> answer = std::async(std::launch::async, [r] { return render_video(r); });
        if (answer.wait_for(std::chrono::minutes(3)) != std::future_status::ready) {
            ADD_FAILURE() << "the render did not answer";
            platform::end_children();
        }
        return answer.get();
    }

    // Nothing of the render stays: no tool of it runs, no work folder, nothing beside the output.
    void expect_nothing_left() {
        EXPECT_THAT(test::live_children_of(::getpid()), ::testing::IsEmpty()) << "a tool of the render still runs";
        EXPECT_TRUE(fs::is_empty(temp_ / "tmp")) << "a work folder was left behind";
        EXPECT_THAT(dot_files(temp_ / "out"), ::testing::IsEmpty());
        EXPECT_FALSE(fs::exists(temp_ / "out" / "result.mp4"));
    }

    test::TempDir temp_;
    // The render's work folders go under this test's own folder, so their removal shows.
    test::ScopedEnv tmpdir_{"TMPDIR", (temp_ / "tmp").string()};
    fs::path image_ = temp_ / "cover.png";
    fs::path whole_ = temp_ / "whole.mp4";
    ToolBounds saved_bounds_ = tool_bounds();
};

TEST_F(CutShortSource, APartialDownloadIsRefusedForWhatItLacks) {
    if (FFMPEG_DEPS_DIR.get()) GTEST_SKIP() << "a tools folder is set in this process";
    const fs::path partial = temp_ / "partial.mp4";
    cut_copy(partial, 1.7 / kClaimedSeconds);
    const double end = picture_end(partial);
    ASSERT_GT(end, 0.2);
    ASSERT_LT(end, kCover - 0.5) << "the cut left the picture past the cover";
    for (const char* mode : {"hardcut", "crossfade"}) {
        SCOPED_TRACE(mode);
        const VideoResult<std::string> rendered = render_within_bounds(request(partial, mode));
        ASSERT_FALSE(rendered) << "answered success";
        EXPECT_EQ(format_video_error(rendered.error()),
                  fmt::format("Invalid duration: smart_copy 需要源视频在封面结束（3.000 秒）之后仍有画面，但源视频的画面在 "
                              "{:.3f} 秒处就结束了（文件标称 40.000 秒），文件可能没有下载完整",
                              end));
        expect_nothing_left();
    }
}

// The source is cut to its first seconds as the opening's run starts (the first run that reads
// the picture for the render, after the source was read): that run then waits for pictures that
// never come (the crossfade), or the runs after it find the source short (the hard cut).
TEST_F(CutShortSource, ASourceCutShortDuringTheRenderFailsIt) {
    if (FFMPEG_DEPS_DIR.get()) GTEST_SKIP() << "a tools folder is set in this process";
    for (const char* mode : {"hardcut", "crossfade"}) {
        SCOPED_TRACE(mode);
        const fs::path source = temp_ / "source.mp4";
        fs::copy_file(whole_, source, fs::copy_options::overwrite_existing);
        const auto cut_at = static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(whole_)) * 1.7 / kClaimedSeconds);
        const fs::path bin = temp_ / "bin";
        fs::create_directories(bin);
        test::write_fake_tool(bin, "ffmpeg",
                              "for a in \"$@\"; do\n"
                              "  [ \"$a\" = -filter_complex ] && truncate -s " + std::to_string(cut_at) + " " +
                                  test::shell_quote(source.string()) + "\n"
                              "done\n"
                              "exec " + test::shell_quote(test::tool_on_path("ffmpeg")) + " \"$@\"\n");
        const char* path = std::getenv("PATH");
        const test::ScopedEnv wrapped{"PATH", bin.string() + ":" + (path ? path : "")};

        const VideoResult<std::string> rendered = render_within_bounds(request(source, mode));
        ASSERT_FALSE(rendered) << "answered success";
        EXPECT_EQ(format_video_error(rendered.error()),
                  "IO error: input file changed while it was being rendered: " + source.string());
        EXPECT_EQ(fs::file_size(source), cut_at) << "the opening's run never started";
        expect_nothing_left();
    }
}

}  // namespace
}  // namespace orvane::video
