// What a render leaves where: names that fit whatever the output is called, nothing of a failed
// render, a refusal of a name FFmpeg would write as several files, and the mode of a file that a
// render puts in place of another.
#include "video/output_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/exclusive_file.h"
#include "platform/files/temp_name.h"
#include "support/media_fixtures.h"
#include "support/render_requests.h"
#include "support/scoped_env.h"
#include "video/cover_render.h"
#include "video/hires_audio.h"
#include "video/output_guard.h"
#include "video/video_probe.h"
#include "video/work_folders.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// 76 Chinese characters (228 bytes): a long title as users write them.
std::string chinese_title() {
    std::string title;
    const char* const characters[] = {"封", "面", "视", "频", "发", "布", "合", "集", "第", "一", "期", "精", "选"};
    for (int i = 0; i < 76; ++i) title += characters[i % 13];
    return title;
}

// The names in `folder` that are not `keep`: what a render left besides its output.
std::vector<std::string> other_names(const fs::path& folder, const std::vector<std::string>& keep) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) names.push_back(name);
    }
    return names;
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("no file " + path.string());
    return info.st_mode & 07777u;
}

bool holds_video(const fs::path& path) {
    const auto metadata = probe_video(path.string());
    return metadata.has_value() && metadata->width == 64 && metadata->height == 48;
}

class OutputFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new TempDir;
        test::make_test_clip(source(), 2.0, 64, 48, {"-g", "10"});
        test::make_test_image(cover(), 64, 48);
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static fs::path source() { return *shared / "source.mp4"; }
    static fs::path cover() { return *shared / "cover.png"; }

    static RenderVideoRequest request_for(const fs::path& output, const char* strategy) {
        return test::hard_cut_request(cover().string(), source().string(), output.string(), strategy, 1);
    }

    void SetUp() override { fs::create_directories(tmp_); }

    static inline TempDir* shared = nullptr;
    TempDir work;
    // The work folders go here, so the test sees every one the render makes.
    fs::path tmp_ = work / "tmp";
    test::ScopedEnv tmpdir_{"TMPDIR", tmp_.c_str()};
};

const char* const kStrategies[] = {"full_reencode", "smart_copy"};

TEST_F(OutputFiles, EveryLegalNameRendersByEachStrategyAndByHires) {
    const std::string longest(251, 'n');  // with ".mp4", the 255 bytes a name may hold
    for (const std::string& stem : {chinese_title(), longest}) {
        SCOPED_TRACE(stem.size());
        for (const char* strategy : kStrategies) {
            SCOPED_TRACE(strategy);
            const fs::path folder = work / strategy;
            fs::create_directories(folder);
            const std::string name = stem + ".mp4";
            const VideoResult<std::string> rendered = render_video(request_for(folder / name, strategy));
            ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
            EXPECT_TRUE(holds_video(folder / name));
            EXPECT_THAT(other_names(folder, {name}), ::testing::IsEmpty());
            fs::remove(folder / name);
        }
        {
            SCOPED_TRACE("HiRes, a new file and in place");
            const fs::path folder = work / "hires";
            fs::create_directories(folder);
            const std::string name = stem + ".mkv";
            fs::copy_file(source(), folder / "source.mp4", fs::copy_options::overwrite_existing);
            auto made = render_hires_audio((folder / "source.mp4").string(), (folder / name).string(), false, false);
            ASSERT_TRUE(made.has_value()) << format_video_error(made.error());
            EXPECT_TRUE(holds_video(folder / name));
            auto in_place = render_hires_audio((folder / name).string(), "", true, true);
            ASSERT_TRUE(in_place.has_value()) << format_video_error(in_place.error());
            EXPECT_TRUE(holds_video(folder / name));
            EXPECT_THAT(other_names(folder, {name, "source.mp4"}), ::testing::IsEmpty());
            fs::remove(folder / name);
        }
        EXPECT_THAT(other_names(tmp_, {}), ::testing::IsEmpty());
    }
}

TEST_F(OutputFiles, ANameLongerThanTheFolderTakesIsRefusedBeforeAnyRun) {
    const std::string name = std::string(252, 'n') + ".mp4";
    for (const char* strategy : kStrategies) {
        SCOPED_TRACE(strategy);
        const VideoResult<std::string> refused = render_video(request_for(work / name, strategy));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(format_video_error(refused.error()), "IO error: File name too long (os error 36)");
        EXPECT_THAT(other_names(work.path(), {"tmp"}), ::testing::IsEmpty());
        EXPECT_THAT(other_names(tmp_, {}), ::testing::IsEmpty());
    }
}

// A run's links folder made beside its files (the system's temporary folder being unusable) and
// left by a process that was killed goes before the next render writes into that folder; the
// folder of a run still going (this process's) stays.
TEST_F(OutputFiles, AHiddenLinksFolderOfAnEndedProcessGoesWhenTheFolderIsOpened) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string own = platform::private_folder_path_in(work.path().string(), kHiddenToolFilesFolderPrefix);
    const std::string own_name = fs::path(own).filename().string();
    // The same moment, named after the ended process.
    const std::string gone_name = std::string(kHiddenToolFilesFolderPrefix) + std::to_string(child) +
                                  own_name.substr(own_name.find('-', kHiddenToolFilesFolderPrefix.size()));
    for (const std::string& name : {own_name, gone_name}) fs::create_directories(work / name / "0");
    fs::create_symlink(source(), work / gone_name / "0" / "source.mp4");

    const VideoResult<OutputFolder> folder = OutputFolder::open((work / "out.mp4").string(), std::nullopt);
    ASSERT_TRUE(folder.has_value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(work / gone_name)));
    EXPECT_TRUE(fs::is_directory(work / own_name / "0"));
    EXPECT_TRUE(fs::is_regular_file(source()));
}

// FFmpeg writes an image sequence, an HLS or DASH playlist with its segments, or WebM chunks as
// several files beside the one the render holds, which would stay empty.
TEST_F(OutputFiles, ANameFfmpegWritesAsSeveralFilesIsRefusedNamingThePath) {
    const char* const names[] = {"o%d.png", "o.png", "frame_%03d.JPG", "o.m3u8", "o.mpd", "o.chk", "o.tiff"};
    for (const char* strategy : kStrategies) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(strategy) + " " + name);
            const fs::path output = work / name;
            const VideoResult<std::string> refused = render_video(request_for(output, strategy));
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(format_video_error(refused.error()),
                      std::string("Invalid output path: ") + kOutputIsSeveralFilesText + output.string());
            EXPECT_THAT(other_names(work.path(), {"tmp"}), ::testing::IsEmpty());
        }
    }
    // Single-file containers of moving pictures still render.
    for (const char* name : {"o.mkv", "o.MOV", "o%d.mp4"}) {
        SCOPED_TRACE(name);
        const VideoResult<std::string> rendered = render_video(request_for(work / name, "full_reencode"));
        ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
        EXPECT_TRUE(holds_video(work / name));
    }
}

// A run that ends well but leaves the file it was handed empty (it wrote elsewhere) is no render.
TEST_F(OutputFiles, AnOutputLeftEmptyIsAFailureAndNothingIsPutInPlace) {
    const fs::path tools = work / "tools";
    fs::create_directories(tools);
    const std::string real = test::tool_on_path("ffmpeg");
    const std::string real_probe = test::tool_on_path("ffprobe");
    // Every run is the real FFmpeg's but the render's own, which ends at once with success.
    test::write_fake_tool(tools, "ffmpeg",
                          "for a in \"$@\"; do case \"$a\" in */out.mp4) exit 0;; esac; done\nexec " +
                              test::shell_quote(real) + " \"$@\"");
    test::write_fake_tool(tools, "ffprobe", "exec " + test::shell_quote(real_probe) + " \"$@\"");
    const std::string path = tools.string() + ":" + std::getenv("PATH");
    test::ScopedEnv on_path("PATH", path.c_str());
    test::ScopedEnv no_tools_folder("XDG_DATA_HOME", (work / "data").c_str());
    const fs::path output = work / "out.mp4";
    test::write_text_file(output, "earlier");
    const VideoResult<std::string> failed = render_video(request_for(output, "full_reencode"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(format_video_error(failed.error()),
              std::string("FFmpeg execution failed: ") + kOutputLeftEmptyText + output.string());
    EXPECT_EQ(test::read_text_file(output), "earlier");
    EXPECT_THAT(other_names(work.path(), {"tmp", "tools", "out.mp4"}), ::testing::IsEmpty());
}

// A failure at the last run of a smart copy, after its parts and its output were written, leaves
// no temporary beside the output or in the work folder; the same render that succeeds leaves the
// output alone.
TEST_F(OutputFiles, AFailureMidRenderLeavesNoTemporaryAndASuccessLeavesTheOutput) {
    const fs::path tools = work / "tools";
    fs::create_directories(tools);
    const std::string real = test::tool_on_path("ffmpeg");
    const std::string real_probe = test::tool_on_path("ffprobe");
    const fs::path flag = work / "fail";
    // The joining run writes half a file and fails while the flag exists.
    test::write_fake_tool(tools, "ffmpeg",
                          "if [ -e " + test::shell_quote(flag.string()) +
                              " ]; then for a in \"$@\"; do case \"$a\" in concat) last=\"\"; for l in \"$@\"; do "
                              "last=\"$l\"; done; printf half > \"$last\"; exit 1;; esac; done; fi\nexec " +
                              test::shell_quote(real) + " \"$@\"");
    test::write_fake_tool(tools, "ffprobe", "exec " + test::shell_quote(real_probe) + " \"$@\"");
    const std::string path = tools.string() + ":" + std::getenv("PATH");
    test::ScopedEnv on_path("PATH", path.c_str());
    test::ScopedEnv no_tools_folder("XDG_DATA_HOME", (work / "data").c_str());
    const fs::path folder = work / "out";
    fs::create_directories(folder);

    test::write_text_file(flag, "");
    const VideoResult<std::string> failed = render_video(request_for(folder / "o.mp4", "smart_copy"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, VideoErrorKind::FfmpegFailed);
    EXPECT_THAT(other_names(folder, {}), ::testing::IsEmpty());
    EXPECT_THAT(other_names(tmp_, {}), ::testing::IsEmpty());

    fs::remove(flag);
    const VideoResult<std::string> rendered = render_video(request_for(folder / "o.mp4", "smart_copy"));
    ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
    EXPECT_TRUE(holds_video(folder / "o.mp4"));
    EXPECT_THAT(other_names(folder, {"o.mp4"}), ::testing::IsEmpty());
    EXPECT_THAT(other_names(tmp_, {}), ::testing::IsEmpty());
}

// A file put in place over another keeps who may read it; a new one gets the usual mode.
TEST_F(OutputFiles, AFileInPlaceOfAnotherTakesItsMode) {
    const unsigned usual = platform::usual_file_mode();
    for (const char* strategy : kStrategies) {
        SCOPED_TRACE(strategy);
        const fs::path output = work / (std::string(strategy) + ".mp4");
        ASSERT_TRUE(render_video(request_for(output, strategy)).has_value());
        EXPECT_EQ(mode_of(output), usual);
        for (const unsigned mode : {0600u, 0444u}) {
            SCOPED_TRACE(mode);
            ::chmod(output.c_str(), mode);
            const VideoResult<std::string> again = render_video(request_for(output, strategy));
            ASSERT_TRUE(again.has_value()) << format_video_error(again.error());
            EXPECT_EQ(mode_of(output), mode);
        }
    }
    {
        SCOPED_TRACE("HiRes");
        const fs::path made = work / "hires.mkv";
        ASSERT_TRUE(render_hires_audio(source().string(), made.string(), false, false).has_value());
        EXPECT_EQ(mode_of(made), usual);
        for (const unsigned mode : {0600u, 0444u}) {
            SCOPED_TRACE(mode);
            ::chmod(made.c_str(), mode);
            const auto in_place = render_hires_audio(made.string(), "", true, false);
            ASSERT_TRUE(in_place.has_value()) << format_video_error(in_place.error());
            EXPECT_EQ(mode_of(made), mode);
            EXPECT_TRUE(holds_video(made));
        }
    }
}

}  // namespace
}  // namespace orvane::video
