// "check_dependencies" and "probe_video_cmd": their records for each outcome of provisioning and
// of the probe, against the loopback test mirror serving gzip copies of the tools.
#include "app/commands/dependency_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "platform/text/sha256.h"
#include "video/tool_run.h"
#include "video/video_probe.h"
#include "support/command_context.h"
#include "support/https_mirror.h"
#include "support/media_fixtures.h"
#include "support/process_groups.h"
#include "support/recording_responder.h"
#include "support/scoped_env.h"

namespace orvane {
namespace {

using test::ScopedEnv;

namespace fs = std::filesystem;
using test::HttpsMirror;
using test::tool_url_path;
using test::TempDir;
using test::read_text_file;

class DependencyCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FFMPEG_PLATFORM, "linux-x64") << "these tests expect an x86-64 build";
        // The mirror serves the machine's own tools (the first on PATH), so the probe really works.
        for (const char* tool : {"ffmpeg", "ffprobe"}) {
            const std::string gz = test::gzip_bytes(read_text_file(test::tool_on_path(tool)));
            mirror.publish(tool_url_path(tool), gz);
            (std::string_view(tool) == "ffmpeg" ? settings.ffmpeg_sha256 : settings.ffprobe_sha256) =
                platform::sha256_hex(gz);
        }
        settings.mirror_base = mirror.origin() + "/binaries/ffmpeg-static";
        settings.http.extra_ca_file = mirror.ca_file().string();
    }

    std::string url(std::string_view tool) const { return ffmpeg_download_url(settings.mirror_base, tool); }
    fs::path tools_folder() const { return data_home / "com.pelmora.orvane-tool" / "ffmpeg-deps"; }

    // The commands, called as the dispatcher calls them, with this test's folder and mirror in
    // their context; each gives the record it answered.
    Json run(CommandBody command, const char* name, const Json& args) {
        auto answer = command(*testing::context_with(runner, app, settings), PageCall{name, args, nullptr});
        if (!answer) ADD_FAILURE() << "rejected: " << answer.error();
        return answer.value_or(Json());
    }
    DependencyStatus run_check_dependencies() {
        const Json record = run(&check_dependencies_command, "check_dependencies", Json::object());
        return DependencyStatus{record.at("ffmpeg_available").get<bool>(), record.at("ffprobe_available").get<bool>(),
                                record.at("message").get<std::string>()};
    }
    Json run_probe_video(const std::string& path) {
        return run(&probe_video_command, "probe_video_cmd", Json{{"videoPath", path}});
    }

    platform::TaskRunner runner;
    HttpsMirror mirror;
    TempDir data_home;
    TempDir work;
    ScopedEnv xdg{"XDG_DATA_HOME", data_home.path().string()};
    AppHandle app{"com.pelmora.orvane-tool"};
    ProvisioningSettings settings;
};

TEST_F(DependencyCommandsTest, CheckDependenciesReportsTheMessageAndBothChosenPaths) {
    auto tools = ensure_ffmpeg(app, settings);  // the paths the command will report
    ASSERT_TRUE(tools.has_value()) << tools.error();
    auto first = run_check_dependencies();
    EXPECT_TRUE(first.ffmpeg_available);
    EXPECT_TRUE(first.ffprobe_available);
    EXPECT_EQ(first.message, fmt::format("已使用本地内置依赖 (ffmpeg: {}, ffprobe: {})", tools->ffmpeg.string(),
                                         tools->ffprobe.string()));
    EXPECT_EQ(tools->message, "已准备内置 ffmpeg/ffprobe（b6.1.1，linux-x64）");
    EXPECT_EQ(platform::compact_json(to_json(first)),
              fmt::format(R"({{"ffmpeg_available":true,"ffprobe_available":true,"message":"{}"}})", first.message));
}

TEST_F(DependencyCommandsTest, CheckDependenciesFoldsAFailureIntoItsMessage) {
    mirror.set_route(tool_url_path("ffmpeg"), {{"status", 404}});
    auto status = run_check_dependencies();
    EXPECT_FALSE(status.ffmpeg_available);
    EXPECT_FALSE(status.ffprobe_available);
    EXPECT_EQ(status.message,
              fmt::format("依赖准备失败：下载失败 {}: HTTP 404 Not Found。将优先使用大陆镜像自动下载（Kestrix），请检查网络后重试。",
                          url("ffmpeg")));
}

TEST_F(DependencyCommandsTest, ProbeVideoAnswersTheMetadata) {
    const fs::path clip = work / "clip 片段.mp4";
    test::make_test_clip(clip, 1.0, 64, 48);
    const Json result = run_probe_video(clip.string());
    ASSERT_TRUE(result.at("success").get<bool>()) << result.dump();
    const Json& metadata = result.at("metadata");
    ASSERT_TRUE(metadata.is_object());
    EXPECT_EQ(metadata.at("width"), 64u);
    EXPECT_EQ(metadata.at("height"), 48u);
    EXPECT_DOUBLE_EQ(metadata.at("fps").get<double>(), 25.0);
    EXPECT_NEAR(metadata.at("duration").get<double>(), 1.0, 0.1);
    const auto probed = video::probe_video(clip.string());
    ASSERT_TRUE(probed.has_value());
    EXPECT_EQ(platform::compact_json(result),
              fmt::format(R"({{"success":true,"metadata":{},"error":null}})",
                          platform::compact_json(video::serialize_video_metadata(*probed))));
}

TEST_F(DependencyCommandsTest, ProbeVideoFailuresKeepTheirTexts) {
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"", "Input file not found: "},
        {(work / "missing.mp4").string(), "Input file not found: " + (work / "missing.mp4").string()},
    };
    for (const auto& c : cases) {
        const Json result = run_probe_video(c.path);
        EXPECT_EQ(platform::compact_json(result),
                  platform::compact_json(Json{{"success", false}, {"metadata", nullptr}, {"error", c.error}}));
    }
}

TEST_F(DependencyCommandsTest, ProbeVideoNeverProbesWhenProvisioningFails) {
    // A fake ffprobe first on PATH would log any run.
    test::write_version_tool(work.path(), "ffprobe", "ffprobe version 9.9.9");
    ScopedEnv path{"PATH", work.path().string() + ":/usr/bin:/bin"};
    const fs::path clip = work / "clip.mp4";
    test::make_test_clip(clip, 0.5, 32, 32);
    mirror.set_route(tool_url_path("ffprobe"), {{"status", 503}});
    const Json result = run_probe_video(clip.string());
    EXPECT_EQ(platform::compact_json(result),
              platform::compact_json(Json{{"success", false},
                                      {"metadata", nullptr},
                                      {"error", fmt::format("依赖不可用: 下载失败 {}: HTTP 503 Service Unavailable",
                                                            url("ffprobe"))}}));
    EXPECT_FALSE(fs::exists(work / "ffprobe.args"));
}

TEST_F(DependencyCommandsTest, TheCommandsUseTheBuildsPinnedDigestsWithTheEnvironmentsMirror) {
    // The mirror serves other files than the pinned ones; the variables that once let a mirror
    // bring its own digests are set to the served files' and change nothing.
    ScopedEnv mirror_env{"ORVANE_FFMPEG_MIRROR", settings.mirror_base};
    ScopedEnv ca_env{"ORVANE_CA_FILE", mirror.ca_file().string()};
    ScopedEnv ffmpeg_digest{"ORVANE_FFMPEG_SHA256_FFMPEG", settings.ffmpeg_sha256};
    ScopedEnv ffprobe_digest{"ORVANE_FFMPEG_SHA256_FFPROBE", settings.ffprobe_sha256};
    std::shared_ptr<testing::RecordingResponder> responder;
    // The program's own context, made (as at start-up) once the environment is set.
    auto answer = check_dependencies_command(*testing::program_context(),
                                             testing::make_call("check_dependencies", Json::object(), responder));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(platform::compact_json(*answer),
              platform::compact_json(to_json(DependencyStatus{
                  false, false,
                  fmt::format("依赖准备失败：校验下载内容失败 {}: SHA-256 为 {}，应为 {}。"
                              "将优先使用大陆镜像自动下载（Kestrix），请检查网络后重试。",
                              url("ffmpeg"), settings.ffmpeg_sha256,
                              "bfe8a8fc511530457b528c48d77b5737527b504a3797a9bc4866aeca69c2dffa")})));
    EXPECT_EQ(mirror.requests(), std::vector<std::string>{tool_url_path("ffmpeg")});
    EXPECT_FALSE(fs::exists(tools_folder() / "ffmpeg"));
    EXPECT_FALSE(fs::exists(tools_folder() / "ffprobe"));
}

// A tools-folder ffmpeg that never answers "-version" (a wrapper whose shell waits on a child of
// its own): the dependency check and the probe each answer at the bound, saying so, and nothing of
// the tool stays running or waiting.
TEST_F(DependencyCommandsTest, AToolThatNeverAnswersItsVersionFailsBothCommandsAtTheBound) {
    // Provisioned first, under the real bound: a real ffmpeg on a busy machine may take more than
    // the short one.
    const auto provisioned = ensure_ffmpeg(app, settings);
    ASSERT_TRUE(provisioned.has_value()) << provisioned.error();
    const video::ToolBounds before = video::tool_bounds();
    video::ToolBounds quick = before;
    quick.version_answer = std::chrono::milliseconds(2000);
    video::set_tool_bounds(quick);
    struct Restore {
        video::ToolBounds bounds;
        ~Restore() { video::set_tool_bounds(bounds); }
    } restore{before};

    const fs::path ffmpeg = tools_folder() / "ffmpeg";
    const fs::path group_file = work / "group";
    fs::remove(ffmpeg);
    test::write_fake_tool(tools_folder(), "ffmpeg",
                          "echo $$ > " + test::shell_quote(group_file.string()) + "\nsleep 600\nexit 0");
    const std::string failure = fmt::format("执行失败 {}: 没有在 2 秒内回答 -version，已终止", ffmpeg.string());

    const auto status = run_check_dependencies();
    EXPECT_FALSE(status.ffmpeg_available);
    EXPECT_EQ(status.message,
              fmt::format("依赖准备失败：{}。将优先使用大陆镜像自动下载（Kestrix），请检查网络后重试。", failure));
    const fs::path clip = work / "clip.mp4";
    test::make_test_clip(clip, 0.5, 32, 32);
    const Json result = run_probe_video(clip.string());
    EXPECT_EQ(platform::compact_json(result),
              platform::compact_json(Json{{"success", false},
                                      {"metadata", nullptr},
                                      {"error", fmt::format("依赖不可用: {}", failure)}}));
    const pid_t group = std::stoi(read_text_file(group_file));
    EXPECT_TRUE(test::group_ends(group)) << "a process of the hanging tool stayed";
}

}  // namespace
}  // namespace orvane
