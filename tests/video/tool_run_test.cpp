#include "video/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "platform/files/temp_folder.h"
#include "support/media_fixtures.h"
#include "support/process_groups.h"
#include "support/scoped_env.h"
#include "video/tool_choice.h"
#include "video/tool_failure_text.h"
#include "video/work_folders.h"

namespace orvane::video {
namespace {

using orvane::test::TempDir;
using orvane::test::write_fake_tool;

std::string failure_text(const VideoResult<std::string>& result) {
    return result ? "(succeeded)" : format_video_error(result.error());
}

TEST(ToolRun, OutcomesOfAChild) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* body;
        std::string shown;  // empty: success
    };
    const Case cases[] = {
        {"warns", "echo 'deprecated pixel format' >&2; echo out; exit 0", ""},
        {"silent_failure", "exit 1", "FFmpeg execution failed: "},
        {"line_end_kept", "printf 'Error opening input\\n' >&2; echo ignored; exit 1",
         "FFmpeg execution failed: Error opening input\n"},
        {"large_code", "echo boom >&2; exit 255", "FFmpeg execution failed: boom\n"},
        {"killed", "printf 'partial' >&2; kill -9 $$", "FFmpeg execution failed: partial"},
        {"code_not_shown", "printf 'a\\r\\nb' >&2; exit 7", "FFmpeg execution failed: a\r\nb"},
    };
    for (const auto& c : cases) {
        auto tool = write_fake_tool(dir.path(), c.name, c.body);
        auto captured = capture_tool_output(tool.string(), {});
        auto ran = run_ffmpeg(tool.string(), {});
        if (c.shown.empty()) {
            ASSERT_TRUE(captured) << c.name;
            EXPECT_EQ(*captured, "out\n");
            EXPECT_TRUE(ran) << c.name;
        } else {
            EXPECT_EQ(failure_text(captured), c.shown) << c.name;
            ASSERT_FALSE(ran) << c.name;
            EXPECT_EQ(format_video_error(ran.error()), c.shown) << c.name;
            EXPECT_EQ(ran.error().kind, VideoErrorKind::FfmpegFailed);
        }
    }
}

TEST(ToolRun, MissingExecutableShowsTheSystemError) {
    TempDir dir;
    auto result = capture_tool_output((dir.path() / "ffmpeg").string(), {"-version"});
    EXPECT_EQ(failure_text(result), "FFmpeg execution failed: No such file or directory (os error 2)");
}

TEST(ToolRun, NulInAnArgumentIsRefused) {
    TempDir dir;
    auto tool = write_fake_tool(dir.path(), "ok", "exit 0");
    auto result = run_ffmpeg(tool.string(), {"-i", std::string("a\0b.mp4", 7)});
    ASSERT_FALSE(result);
    EXPECT_EQ(format_video_error(result.error()), "FFmpeg execution failed: Invalid argument (os error 22)");
}

// A tool that writes without end to standard error before it fails: the text keeps the end,
// where the cause is, and stays short enough for a line of the page's log.
TEST(ToolRun, AHundredMegabytesOfStandardErrorGiveAShortTextEndingInTheCause) {
    TempDir dir;
    auto tool = write_fake_tool(dir.path(), "flood",
                                "head -c 104857600 /dev/zero | tr '\\0' 'x' >&2; echo >&2; echo 'Conversion failed!' >&2; exit 1");
    auto result = run_ffmpeg(tool.string(), {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, VideoErrorKind::FfmpegFailed);
    const auto& payload = std::get<std::string>(result.error().payload);
    EXPECT_LE(payload.size(), kFailureTextKept + 64);
    EXPECT_TRUE(payload.ends_with("Conversion failed!\n")) << payload.substr(payload.size() - std::min<std::size_t>(80, payload.size()));
    EXPECT_TRUE(payload.starts_with("[")) << payload.substr(0, 80);
}

TEST(ToolRun, InvalidUtf8InStandardErrorBecomesReplacementCharacters) {
    TempDir dir;
    // A file name in a legacy code page, and a truncated sequence at the very end.
    auto tool = write_fake_tool(dir.path(), "legacy", "printf 'C:\\\\\\351t\\351.mp4: \\344\\270\\255 ok\\n\\360\\237\\230' >&2; exit 1");
    auto result = run_ffmpeg(tool.string(), {});
    ASSERT_FALSE(result);
    EXPECT_EQ(std::get<std::string>(result.error().payload),
              "C:\\\xEF\xBF\xBDt\xEF\xBF\xBD.mp4: \xE4\xB8\xAD ok\n\xEF\xBF\xBD");
}

// A held file reaches the tool by its descriptor: when its name is swapped for a link to another
// file before the tool runs, the tool still writes and reads the held file, under a name that
// keeps the extension (the container is Matroska, chosen from ".mkv").
TEST(ToolRun, HeldFilesAreWrittenAndReadWhateverTheirNamesLeadTo) {
    TempDir dir;
    auto folder = platform::FolderHandle::open(dir.path().string());
    ASSERT_TRUE(folder);
    auto held = folder->create_file(".result.mkv");
    ASSERT_TRUE(held);
    const std::filesystem::path victim = dir / "victim.mkv";
    test::write_text_file(victim, "someone else's file");
    std::filesystem::remove(dir / ".result.mkv");
    std::filesystem::create_symlink(victim, dir / ".result.mkv");
    const std::string argument = (dir / ".result.mkv").string();

    const auto ffmpeg = find_tool("ffmpeg");
    const auto ffprobe = find_tool("ffprobe");
    ASSERT_TRUE(ffmpeg && ffprobe);
    const auto written = run_ffmpeg(*ffmpeg,
                                    {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x32:duration=0.2",
                                     "-c:v", "mpeg4", argument},
                                    {{argument, *held}});
    ASSERT_TRUE(written) << format_video_error(written.error());
    EXPECT_EQ(test::read_text_file(victim), "someone else's file");
    const auto format = capture_tool_output(
        *ffprobe, {"-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", argument},
        {{argument, *held}});
    ASSERT_TRUE(format) << format_video_error(format.error());
    EXPECT_EQ(*format, "matroska,webm\n");
    EXPECT_EQ(test::read_text_file(held->descriptor_path()).substr(0, 4), "\x1A\x45\xDF\xA3");

    // The links the tool was given are gone once it has ended.
    const std::string prefix = fmt::format("orvane-tool-files-{}-", ::getpid());
    for (const auto& entry : std::filesystem::directory_iterator(platform::system_temp_folder()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(prefix)) << entry.path();
}

// An ffprobe run started ahead reads its file only once finished, as the file then stands: here
// a held file still empty when the run starts (read then, it would be no media at all), written
// in full before the run is finished. On every FFmpeg, ffprobe opens its output before its input.
TEST(ToolRun, AnFfprobeRunHeldAtItsOutputReadsItsFileWhenFinished) {
    TempDir dir;
    auto folder = platform::FolderHandle::open(dir.path().string());
    ASSERT_TRUE(folder);
    auto held = folder->create_file(".result.mkv");
    ASSERT_TRUE(held);
    const std::string argument = (dir / ".result.mkv").string();
    const auto ffmpeg = find_tool("ffmpeg");
    const auto ffprobe = find_tool("ffprobe");
    ASSERT_TRUE(ffmpeg && ffprobe);

    auto probe = StartedTool::ffprobe_held_at_output(
        *ffprobe, {"-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", argument},
        {{argument, *held}});
    ASSERT_TRUE(probe) << format_video_error(probe.error());
    // Only once the run is held at its output is the file written: what it lists is then read at
    // its finish, not at its start.
    ASSERT_TRUE(test::child_waits_in_pipe_open()) << "the ffprobe run never reached its output";
    const auto written = run_ffmpeg(*ffmpeg,
                                    {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x32:duration=0.2",
                                     "-c:v", "mpeg4", argument},
                                    {{argument, *held}});
    ASSERT_TRUE(written) << format_video_error(written.error());
    const auto format = probe->finish();
    ASSERT_TRUE(format) << format_video_error(format.error());
    EXPECT_EQ(*format, "matroska,webm\n");
}

// FFmpeg's complaint about a file it was handed by a link names the file as the arguments do,
// and leads with the complaint, not FFmpeg's banner. Here FFmpeg knows no container for ".xyz".
TEST(ToolRun, AFailureNamesTheFileItWasHandedAsTheArgumentDoes) {
    TempDir dir;
    auto folder = platform::FolderHandle::open(dir.path().string());
    ASSERT_TRUE(folder);
    auto held = folder->create_file(".result.xyz");
    ASSERT_TRUE(held);
    const std::string argument = (dir / "result.xyz").string();
    const auto ffmpeg = find_tool("ffmpeg");
    ASSERT_TRUE(ffmpeg);
    const auto written = run_ffmpeg(*ffmpeg,
                                    {"-y", "-f", "lavfi", "-i", "testsrc2=size=32x32:duration=0.2", argument},
                                    {{argument, *held}});
    ASSERT_FALSE(written);
    const std::string text = format_video_error(written.error());
    EXPECT_NE(text.find(argument), std::string::npos) << text;
    EXPECT_EQ(text.find(kToolFilesFolderPrefix), std::string::npos) << text;
    EXPECT_FALSE(text.contains("ffmpeg version")) << text;
    EXPECT_FALSE(text.contains("configuration:")) << text;
}

// With no usable system temporary folder, a run that is handed files keeps its links beside
// the first of them, and takes them away again; a run that has no file to go beside says which
// folder it could not use.
TEST(ToolRun, AnUnusableTemporaryFolderIsNoHindranceBesideAFile) {
    TempDir dir;
    const std::filesystem::path not_a_folder = dir / "tmp-is-a-file";
    test::write_text_file(not_a_folder, "");
    test::ScopedEnv tmpdir("TMPDIR", not_a_folder.c_str());
    const std::filesystem::path out_dir = dir / "out";
    std::filesystem::create_directory(out_dir);
    auto folder = platform::FolderHandle::open(out_dir.string());
    ASSERT_TRUE(folder);
    auto held = folder->create_file(".result.mkv");
    ASSERT_TRUE(held);
    const std::string argument = (out_dir / "result.mkv").string();
    const auto ffmpeg = find_tool("ffmpeg");
    const auto ffprobe = find_tool("ffprobe");
    ASSERT_TRUE(ffmpeg && ffprobe);

    const auto written = run_ffmpeg(*ffmpeg,
                                    {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x32:duration=0.2",
                                     "-c:v", "mpeg4", argument},
                                    {{argument, *held}});
    ASSERT_TRUE(written) << format_video_error(written.error());
    EXPECT_EQ(test::read_text_file(held->descriptor_path()).substr(0, 4), "\x1A\x45\xDF\xA3");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(out_dir)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{".result.mkv"});

    auto probe = StartedTool::ffprobe_held_at_output(*ffprobe, {"-v", "error", "-show_format", "x.mkv"});
    ASSERT_FALSE(probe);
    EXPECT_EQ(probe.error().kind, VideoErrorKind::Io);
    EXPECT_EQ(format_video_error(probe.error()),
              fmt::format("IO error: cannot create a folder in {}: Not a directory (os error 20)", not_a_folder.string()));
}

}  // namespace
}  // namespace orvane::video
