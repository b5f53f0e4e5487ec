#include "video/source_snapshot.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/media_fixtures.h"
#include "support/scoped_env.h"
#include "video/cover_render.h"
#include "video/hires_audio.h"
#include "video/tool_choice.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// An ffmpeg first on PATH that holds the one run whose arguments include `marker`: it marks that it
// has started and waits for the test's word before it hands over to the real ffmpeg. Every other
// run, "-version" included, goes straight to the real one, so the tool choice picks this copy.
class HeldFfmpeg {
public:
    HeldFfmpeg(const fs::path& folder, const std::string& marker)
        : held_(folder / "held"), go_(folder / "go"), real_(test::tool_on_path("ffmpeg")) {
        fs::create_directories(folder / "bin");
        test::write_fake_tool(folder / "bin", "ffmpeg",
                              "held=0\n"
                              "for a in \"$@\"; do [ \"$a\" = " + test::shell_quote(marker) + " ] && held=1; done\n"
                              "if [ $held = 1 ]; then\n"
                              "  : > " + test::shell_quote(held_.string()) + "\n"
                              "  i=0\n"
                              "  while [ ! -e " + test::shell_quote(go_.string()) + " ] && [ $i -lt 1200 ]; do\n"
                              "    sleep 0.05; i=$((i+1))\n"
                              "  done\n"
                              "fi\n"
                              "exec " + test::shell_quote(real_) + " \"$@\"\n");
        const char* old = std::getenv("PATH");
        path_.emplace("PATH", (folder / "bin").string() + ":" + (old ? old : ""));
    }

    // Waits until the held run has started; false when it has not within a minute.
    bool wait_until_held() const {
        for (int i = 0; i < 1200 && !fs::exists(held_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(held_);
    }

    void release() const { test::write_text_file(go_, ""); }

private:
    fs::path held_;
    fs::path go_;
    std::string real_;
    std::optional<test::ScopedEnv> path_;
};

std::vector<std::string> dot_files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with('.')) names.push_back(entry.path().filename().string());
    return names;
}

// Another file takes the path's name in one rename, as a program that saves by replacing does.
void swap_for(const fs::path& path, const fs::path& other) {
    const fs::path staged = path.parent_path() / ("staged-" + path.filename().string());
    fs::copy_file(other, staged);
    fs::rename(staged, path);
}

// The same file written anew with other contents.
void rewrite_with(const fs::path& path, const fs::path& other) {
    fs::copy_file(other, path, fs::copy_options::overwrite_existing);
}

TEST(SourceSnapshot, AnInputChangedWhileARunIsHeldFailsTheRenderAndPutsNothingInPlace) {
    if (FFMPEG_DEPS_DIR.get()) GTEST_SKIP() << "a tools folder is set in this process";
    enum class Render { full_reencode, smart_copy, hires_new_file, hires_in_place };
    enum class Change { video_swapped, video_rewritten, cover_swapped };
    struct Case {
        const char* name;
        Render render;
        const char* held_run;  // an argument only that run has
        Change change;
    };
    const Case cases[] = {
        {"full re-encode, source swapped during its run", Render::full_reencode, "-filter_complex",
         Change::video_swapped},
        {"full re-encode, cover swapped during its run", Render::full_reencode, "-filter_complex",
         Change::cover_swapped},
        {"smart copy, source swapped during the final run", Render::smart_copy, "concat", Change::video_swapped},
        {"smart copy, source rewritten during the final run", Render::smart_copy, "concat", Change::video_rewritten},
        {"smart copy, cover swapped during the opening's run", Render::smart_copy, "-filter_complex",
         Change::cover_swapped},
        {"HiRes to a new file, source swapped during the mux", Render::hires_new_file, "matroska",
         Change::video_swapped},
        {"HiRes in place, source swapped during the encode", Render::hires_in_place, "flac", Change::video_swapped},
        {"HiRes in place, source swapped during the mux", Render::hires_in_place, "matroska", Change::video_swapped},
        {"HiRes in place, source rewritten during the mux", Render::hires_in_place, "matroska",
         Change::video_rewritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const bool hires = c.render == Render::hires_new_file || c.render == Render::hires_in_place;
        // Two clips alike in every time and size, so that a result mixed from both passes every
        // check of its own: one shows the test picture, the other its negative.
        const fs::path video = dir / (hires ? "clip.mkv" : "clip.mp4");
        const fs::path other = dir / (hires ? "other.mkv" : "other.mp4");
        test::make_test_clip(video, 2.0, 64, 48);
        test::make_test_clip(other, 2.0, 64, 48, {"-vf", "negate", "-af", "volume=0.25"});
        const fs::path cover = dir / "cover.png";
        const fs::path other_cover = dir / "other.png";
        test::make_test_image(cover, 64, 48);
        test::make_from_sources({"-f", "lavfi", "-i", "color=c=red:s=64x48", "-frames:v", "1", other_cover.string()});
        const fs::path output = dir / (hires ? "hires.mkv" : "out.mp4");

        const HeldFfmpeg ffmpeg(dir / "tool", c.held_run);

        VideoResult<std::string> result = std::string();
        std::thread render([&] {
            if (hires) {
                result = render_hires_audio(video.string(), output.string(), c.render == Render::hires_in_place, false);
                return;
            }
            RenderVideoRequest request;
            request.imagePath = cover.string();
            request.videoPath = video.string();
            request.outputPath = output.string();
            request.mode = read_transition_mode("hardcut");
            request.coverDuration = 1.0;
            request.imageFitMode = read_image_fit("cover");
            request.renderStrategy = read_render_strategy(c.render == Render::smart_copy ? "smart_copy" : "full_reencode");
            request.audioStrategy = read_audio_strategy("copy");
            request.preset = "ultrafast";
            request.crf = 23;
            result = render_video(std::move(request));
        });
        const bool held = ffmpeg.wait_until_held();
        fs::path changed = video;
        if (held) {
            if (c.change == Change::video_swapped) swap_for(video, other);
            if (c.change == Change::video_rewritten) rewrite_with(video, other);
            if (c.change == Change::cover_swapped) {
                swap_for(cover, other_cover);
                changed = cover;
            }
        }
        ffmpeg.release();
        render.join();
        ASSERT_TRUE(held) << "the render never reached the held run";

        if (result.has_value()) {
            ADD_FAILURE() << "answered success: " << *result;
            continue;
        }
        EXPECT_EQ(format_video_error(result.error()),
                  "IO error: input file changed while it was being rendered: " + changed.string());
        if (c.render == Render::hires_in_place) {
            // The file now at the source's name is the one that took it, untouched.
            EXPECT_EQ(test::read_text_file(video), test::read_text_file(other));
        } else {
            EXPECT_FALSE(fs::exists(output));
        }
        EXPECT_TRUE(dot_files(dir.path()).empty());
    }
}

// Each run is checked for before it starts and after it ends; the first error ends the sequence,
// the change of an input told in place of whatever later runs would say.
TEST(SourceSnapshot, RunsBetweenChecksStopAtTheFirstChangeOrFailure) {
    enum class Step { ok, fails, changes_input };
    struct Case {
        const char* name;
        bool changed_before;
        std::vector<Step> steps;
        int runs;  // how many of the steps ran
        std::optional<std::string> error;  // empty: success; else "changed" or the failure's own text
    };
    const Case cases[] = {
        {"all succeed", false, {Step::ok, Step::ok}, 2, std::nullopt},
        {"changed before the first", true, {Step::ok, Step::ok}, 0, "changed"},
        {"the first changes its input", false, {Step::changes_input, Step::ok}, 1, "changed"},
        {"the last changes its input", false, {Step::ok, Step::changes_input}, 2, "changed"},
        {"the first fails", false, {Step::fails, Step::ok}, 1, "the run failed"},
        {"one run that changes its input", false, {Step::changes_input}, 1, "changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path input = dir / "input.txt";
        const fs::path other = dir / "other.txt";
        test::write_text_file(input, "first");
        test::write_text_file(other, "second, longer");
        const auto snapshot = SourceSnapshot::take({input.string()});
        ASSERT_TRUE(snapshot);
        if (c.changed_before) swap_for(input, other);
        int runs = 0;
        const auto run = [&](std::size_t index) -> VideoResult<void> {
            ++runs;
            if (c.steps[index] == Step::fails)
                return std::unexpected(VideoError::io(platform::OsError::without_code("the run failed")));
            if (c.steps[index] == Step::changes_input) rewrite_with(input, other);
            return {};
        };
        const VideoResult<void> result =
            c.steps.size() == 1 ? run_between_checks(*snapshot, [&] { return run(0); })
                                : run_between_checks(*snapshot, [&] { return run(0); }, [&] { return run(1); });
        EXPECT_EQ(runs, c.runs);
        if (!c.error) {
            EXPECT_TRUE(result.has_value());
            continue;
        }
        ASSERT_FALSE(result.has_value());
        const std::string expected = *c.error == "changed"
                                         ? "IO error: input file changed while it was being rendered: " + input.string()
                                         : "IO error: " + *c.error;
        EXPECT_EQ(format_video_error(result.error()), expected);
    }
}

}  // namespace
}  // namespace orvane::video
