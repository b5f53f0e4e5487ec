// The media fixtures' reuse: a file made from FFmpeg's own sources is made once per FFmpeg and
// argument list, and every later test gets an equal copy of its own.
#include "support/media_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scoped_env.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// An ffmpeg in front of the real one that notes every run's first argument and answers -version
// with the line in `version.txt`, so that a test sees how often FFmpeg runs and can change its version.
class CountedFfmpeg {
public:
    CountedFfmpeg() {
        const std::string real = tool_on_path("ffmpeg");
        write_text_file(dir_ / "version.txt", "ffmpeg version 9.9.9-counted Copyright\n");
        write_fake_tool(dir_.path(), "ffmpeg",
                        "echo \"$*\" >> " + shell_quote((dir_ / "runs").string()) + "\n" +
                            "if [ \"$1\" = -version ]; then cat " + shell_quote((dir_ / "version.txt").string()) +
                            "; exit 0; fi\n" + "exec " + shell_quote(real) + " \"$@\"");
    }
    std::string folder() const { return dir_.path().string(); }
    void set_version(const std::string& line) const { write_text_file(dir_ / "version.txt", line + "\n"); }
    // Runs that made a file (not those that only asked the version).
    int making_runs() const {
        if (!fs::exists(dir_ / "runs")) return 0;
        int count = 0;
        std::string text = read_text_file(dir_ / "runs");
        for (std::size_t at = 0; (at = text.find("-hide_banner", at)) != std::string::npos; ++at) ++count;
        return count;
    }

private:
    TempDir dir_;
};

class FixtureCache : public ::testing::Test {
protected:
    FixtureCache()
        : path_("PATH", (ffmpeg_.folder() + ":" + std::getenv("PATH")).c_str()),
          cache_env_("ORVANE_FIXTURE_CACHE", (work_ / "cache").string().c_str()) {}

    TempDir work_;
    CountedFfmpeg ffmpeg_;
    ScopedEnv path_;
    ScopedEnv cache_env_;
};

TEST_F(FixtureCache, TheSameFixtureIsMadeOnceAndEachTestGetsACopyOfItsOwn) {
    make_test_clip(work_ / "first.mp4", 0.4, 64, 48);
    make_test_clip(work_ / "second.mp4", 0.4, 64, 48);
    EXPECT_EQ(ffmpeg_.making_runs(), 1);
    const std::string made = read_text_file(work_ / "first.mp4");
    ASSERT_GT(made.size(), 1000u);
    EXPECT_EQ(read_text_file(work_ / "second.mp4"), made);

    // A test that spoils its copy spoils nothing for the next one.
    write_text_file(work_ / "first.mp4", "spoilt");
    make_test_clip(work_ / "third.mp4", 0.4, 64, 48);
    EXPECT_EQ(read_text_file(work_ / "third.mp4"), made);
    // Made over an existing file, as ffmpeg -y does.
    make_test_clip(work_ / "first.mp4", 0.4, 64, 48);
    EXPECT_EQ(read_text_file(work_ / "first.mp4"), made);
    EXPECT_EQ(ffmpeg_.making_runs(), 1);
    // Nothing half-made stays in the cache.
    for (const auto& entry : fs::directory_iterator(work_ / "cache"))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
}

// Each of these makes a file of its own: another argument, another container (the extension
// chooses it), another FFmpeg version.
TEST_F(FixtureCache, AnotherArgumentFormatOrFfmpegVersionMakesAnotherFile) {
    make_test_clip(work_ / "a.mp4", 0.4, 64, 48);
    make_test_clip(work_ / "wider.mp4", 0.4, 80, 48);
    make_test_clip(work_ / "a.mkv", 0.4, 64, 48);
    make_test_clip(work_ / "silent.mp4", 0.4, 64, 48, {"-an"});
    make_audio_file(work_ / "tone.flac", 0.4);
    make_test_image(work_ / "still.png", 64, 48);
    EXPECT_EQ(ffmpeg_.making_runs(), 6);
    EXPECT_NE(read_text_file(work_ / "a.mkv").substr(0, 4), read_text_file(work_ / "a.mp4").substr(0, 4));
    EXPECT_NE(read_text_file(work_ / "silent.mp4"), read_text_file(work_ / "a.mp4"));

    // Another FFmpeg (another version line; a run asks each FFmpeg's version once, so it stands
    // elsewhere on PATH): made anew, once.
    ffmpeg_.set_version("ffmpeg version 9.9.10-counted Copyright");
    fs::path other_binary = work_ / "other";
    fs::create_directories(other_binary);
    fs::copy_file(fs::path(ffmpeg_.folder()) / "ffmpeg", other_binary / "ffmpeg");
    const ScopedEnv other_path("PATH", (other_binary.string() + ":" + std::getenv("PATH")).c_str());
    make_test_clip(work_ / "b.mp4", 0.4, 64, 48);
    EXPECT_EQ(ffmpeg_.making_runs(), 7);
    make_test_clip(work_ / "b2.mp4", 0.4, 64, 48);
    EXPECT_EQ(ffmpeg_.making_runs(), 7);
    EXPECT_EQ(read_text_file(work_ / "b2.mp4"), read_text_file(work_ / "b.mp4"));
}

// A fixture FFmpeg refuses fails as before and leaves nothing in the cache for the next test.
TEST_F(FixtureCache, AFailedMakeThrowsAndLeavesNothingBehind) {
    EXPECT_THROW(make_test_clip(work_ / "bad.mp4", 0.4, 64, 48, {"-c:v", "no-such-codec"}), std::runtime_error);
    EXPECT_FALSE(fs::exists(work_ / "bad.mp4"));
    if (fs::exists(work_ / "cache")) {
        EXPECT_TRUE(fs::is_empty(work_ / "cache"));
    }
    EXPECT_THROW(make_test_clip(work_ / "bad.mp4", 0.4, 64, 48, {"-c:v", "no-such-codec"}), std::runtime_error);
    EXPECT_EQ(ffmpeg_.making_runs(), 2);
}

}  // namespace
}  // namespace orvane::test
