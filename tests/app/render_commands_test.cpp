// "render_video_cmd" and "render_hires_audio_cmd": how their arguments are read, and the three
// gates of the body (provisioning, the output folder's authorization, the engine) as records.
#include "app/commands/render_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "app/commands/dependency_commands.h"
#include "app/output_authorization.h"
#include "support/command_context.h"
#include "support/media_fixtures.h"
#include "support/recording_responder.h"
#include "support/scoped_env.h"
#include "video/tool_choice.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// A complete, valid argument set for the reading tests, none of which runs a render. Each case
// copies it and spoils a single key, so a rejection can only come from that key.
Json render_args() {
    return Json{{"imagePath", "/x/cover.png"}, {"videoPath", "/x/v.mp4"},   {"outputPath", "/x/out.mp4"},
                {"mode", "hardcut"},           {"coverDuration", 2.5},      {"transitionDuration", 0.5},
                {"imageFitMode", "cover"},     {"renderStrategy", "full_reencode"},
                {"audioStrategy", "copy"},     {"preset", "ultrafast"},     {"crf", 23}};
}

// The record a render command answered with.
RenderResult render_result(const CommandAnswer& answer) {
    // A function that returns a value can't use ASSERT_, so a rejection is recorded as a failure
    // and an empty result goes back. The calling test runs on but is already marked as failed.
    if (!answer) {
        ADD_FAILURE() << "rejected: " << answer.error();
        return {};
    }
    const Json& record = *answer;
    // `at()` throws on a missing key and `get` on a wrong type, so the record must carry all three
    // keys even for a failed render. There `output_path` is null, which becomes nullopt.
    return RenderResult{record.at("success").get<bool>(), record.at("message").get<std::string>(),
                        record.at("output_path").is_null()
                            ? std::nullopt
                            : std::optional(record.at("output_path").get<std::string>())};
}

// With an empty `why` the text ends just after "`: ", which makes it a prefix for `starts_with`.
// With the full reason it is the whole message, to be compared for equality.
std::string rejection(std::string_view key, std::string_view command, std::string_view why) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

TEST(RenderCommandArguments, RenderVideoReadsElevenKeysInOrder) {
    // Goes straight to the reader, without a command context, so nothing is provisioned or
    // rendered here.
    auto request = read_render_video_request(PageCall{"render_video_cmd", render_args(), nullptr});
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(request->imagePath, "/x/cover.png");
    EXPECT_EQ(request->outputPath, "/x/out.mp4");
    EXPECT_EQ(request->coverDuration, 2.5);
    EXPECT_EQ(request->mode, video::TransitionMode::HardCut);
    EXPECT_EQ(request->imageFitMode, video::ImageFit::Cover);
    EXPECT_EQ(request->renderStrategy, video::RenderStrategy::FullReencode);
    EXPECT_EQ(request->audioStrategy, video::AudioStrategy::Copy);
    EXPECT_EQ(request->crf, 23u);

    // The crf rows pin the range of an unsigned 32-bit value: 4294967295 is accepted and
    // 4294967296 rejected, and -1 must not wrap round to the maximum. 23.5 must not be truncated
    // to 23, while a whole number is fine where a duration is expected.
    struct Case {
        const char* name;
        Json change;          // merged into the arguments; null removes the key
        const char* rejected; // the key named by the rejection, or null when accepted
    } cases[] = {
        {"crf -1", {{"crf", -1}}, "crf"},
        {"crf 23.5", {{"crf", 23.5}}, "crf"},
        {"crf 2^32", {{"crf", 4294967296ll}}, "crf"},
        {"crf 0", {{"crf", 0}}, nullptr},
        {"crf max", {{"crf", 4294967295ll}}, nullptr},
        {"integer cover", {{"coverDuration", 3}}, nullptr},
        {"text cover", {{"coverDuration", "3"}}, "coverDuration"},
        {"null mode", {{"mode", nullptr}}, "mode"},
        {"extra key", {{"somethingElse", true}}, nullptr},
    };
    for (const Case& c : cases) {
        Json args = render_args();
        // `update` replaces or adds top-level keys and stores a null as a value. "null mode"
        // therefore sends a key that is present but null; absent keys are covered by the erasures
        // after the loop.
        args.update(c.change);
        auto read = read_render_video_request(PageCall{"render_video_cmd", args, nullptr});
        if (!c.rejected) {
            EXPECT_TRUE(read.has_value()) << c.name;
            continue;
        }
        ASSERT_FALSE(read.has_value()) << c.name;
        // Only the key and the command are pinned here. The reason that follows them may be worded
        // differently for a wrong type and for a number out of range.
        EXPECT_TRUE(read.error().starts_with(rejection(c.rejected, "render_video_cmd", ""))) << c.name << ": " << read.error();
    }
    // Two keys are missing at once, and the error must name imagePath, not crf. That shows the
    // keys are read in order and the first bad one ends the reading.
    Json args = render_args();
    args.erase("imagePath");
    args.erase("crf");
    auto read = read_render_video_request(PageCall{"render_video_cmd", args, nullptr});
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), rejection("imagePath", "render_video_cmd", "command render_video_cmd missing required key imagePath"));
}

TEST(RenderCommandArguments, HiresReadsFourKeysAndOnlyTrueOrFalse) {
    Json args{{"videoPath", "/x/v.mp4"}, {"outputPath", "/x/v.mkv"}, {"overwriteOriginal", true}, {"forceUpsample", false}};
    auto read = read_render_hires_audio_request(PageCall{"render_hires_audio_cmd", args, nullptr});
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(read->overwriteOriginal);
    EXPECT_FALSE(read->forceUpsample);
    // No value is coerced to a bool: the number 1, the text "false" and null are each rejected,
    // though `forceUpsample` stays valid throughout.
    for (Json bad : {Json(1), Json("false"), Json(nullptr)}) {
        Json changed = args;
        changed["overwriteOriginal"] = bad;
        auto rejected = read_render_hires_audio_request(PageCall{"render_hires_audio_cmd", changed, nullptr});
        ASSERT_FALSE(rejected.has_value()) << bad.dump();
        EXPECT_TRUE(rejected.error().starts_with(rejection("overwriteOriginal", "render_hires_audio_cmd", "")));
    }
}

// A tools folder already holding the tools at the pinned release, so provisioning downloads nothing.
class RenderCommandsTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the XDG variables already point into the temporary
    // folders. The path assembled here must match the one provisioning derives from the data home
    // and the app's identifier, otherwise the prepared tools would not be found.
    void SetUp() override {
        const fs::path tools = data_home / "com.pelmora.orvane-tool" / "ffmpeg-deps";
        fs::create_directories(tools);
        for (const char* tool : {"ffmpeg", "ffprobe"}) fs::copy_file(test::tool_on_path(tool), tools / tool);
        // Provisioning wants this marker beside the tools: `ProvisioningFailureIsTheFirstGate`
        // deletes nothing else and the render is refused.
        test::write_text_file(tools / ".ffmpeg-static-release", "b6.1.1\n");
        // Loopback, so a test that makes provisioning want a download fails on this machine
        // instead of fetching from a public mirror.
        settings.mirror_base = "https://127.0.0.1:9/binaries/ffmpeg-static";  // never reached
        // The length of 3 seconds matters: the default cover of 1 second fits in it, and the 10
        // seconds of the engine failure test do not.
        test::make_test_clip(videos / "clip.mp4", 3.0, 160, 120);
        test::make_test_image(videos / "cover.png", 160, 120);
    }

    // The page's arguments of a cover render, as it sends them.
    struct RenderArgs {
        // Modes and strategies stay plain words, as the page sends them, so a test can set them
        // without the engine's enums and the command's own parsing is exercised too.
        std::string imagePath, videoPath, outputPath, mode;
        double coverDuration, transitionDuration;
        std::string imageFitMode, renderStrategy, audioStrategy, preset;
        std::uint32_t crf;
    };

    // A valid render that tests adjust field by field before running. The initializer is
    // positional and the neighbouring fields are strings, so a swapped pair would still compile;
    // keep it in the order of the struct.
    RenderArgs request(const fs::path& output) const {
        return RenderArgs{(videos / "cover.png").string(), (videos / "clip.mp4").string(),
                                         output.string(), "hardcut", 1.0, 0.0, "cover", "full_reencode",
                                         "copy", "ultrafast", 30};
    }

    // The commands, called as the dispatcher calls them, with this test's folders and download
    // settings in their context.
    RenderResult run_render_video(const RenderArgs& r) {
        // The keys must be spelled exactly as the reader expects them. A wrong one would come back
        // as a rejection, which `render_result` reports as a test failure.
        const Json args{{"imagePath", r.imagePath},
                        {"videoPath", r.videoPath},
                        {"outputPath", r.outputPath},
                        {"mode", r.mode},
                        {"coverDuration", r.coverDuration},
                        {"transitionDuration", r.transitionDuration},
                        {"imageFitMode", r.imageFitMode},
                        {"renderStrategy", r.renderStrategy},
                        {"audioStrategy", r.audioStrategy},
                        {"preset", r.preset},
                        {"crf", r.crf}};
        return render_result(render_video_command(*testing::context_with(runner, app, settings),
                                                  PageCall{"render_video_cmd", args, nullptr}));
    }

    // Turns the already typed request back into JSON, so the hi-res command also goes through its
    // argument reading and isn't handed a finished struct.
    RenderResult run_render_hires_audio(const RenderHiresAudioRequest& r) {
        const Json args{{"videoPath", r.videoPath},
                        {"outputPath", r.outputPath},
                        {"overwriteOriginal", r.overwriteOriginal},
                        {"forceUpsample", r.forceUpsample}};
        return render_result(render_hires_audio_command(*testing::context_with(runner, app, settings),
                                                        PageCall{"render_hires_audio_cmd", args, nullptr}));
    }

    // Declaration order matters. The folders exist before the variables that name them, and the
    // app handle is made with those variables set. Destruction runs in reverse, so the `ScopedEnv`
    // objects end while their folders are still there.
    platform::TaskRunner runner;
    TempDir data_home;
    TempDir config_home;
    TempDir videos;
    // Stands for a folder the user never approved: it isn't the video's own, and it counts as
    // unauthorized until a test authorizes it.
    TempDir elsewhere;
    ScopedEnv data{"XDG_DATA_HOME", data_home.path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", config_home.path().string()};
    AppHandle app{"com.pelmora.orvane-tool"};
    ProvisioningSettings settings;
};

TEST_F(RenderCommandsTest, RendersBesideTheVideoAndAnswersThePathAsSent) {
    const std::string output = (videos / "." / "out.mp4").string();  // not canonical: answered as sent
    RenderResult result = run_render_video(request(output));
    EXPECT_EQ(result, (RenderResult{true, "渲染成功", output}));
    EXPECT_TRUE(fs::exists(videos / "out.mp4"));
    // Compares the serialized text, so key order and the absence of spaces count as well. Doubled
    // braces are fmt's escape for single ones. The path is inserted raw, which works as long as it
    // holds nothing JSON would escape.
    EXPECT_EQ(platform::compact_json(to_json(result)),
              fmt::format(R"({{"success":true,"message":"渲染成功","output_path":"{}"}})", output));
}

TEST_F(RenderCommandsTest, AnUnauthorizedFolderIsRefusedBeforeAnythingIsWritten) {
    // The parent folder "new" doesn't exist yet. A refusal that came after creating it would leave
    // it behind, which the last check of this half would catch.
    const fs::path output = elsewhere / "new" / "out.mp4";
    RenderResult result = run_render_video(request(output));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.output_path, std::nullopt);
    EXPECT_TRUE(result.message.starts_with("输出目录授权失败: ")) << result.message;
    EXPECT_FALSE(fs::exists(elsewhere / "new"));

    // Once the folder is authorized the same render goes through.
    fs::create_directories(elsewhere / "new");
    // Uses the same app handle as the renders. Nothing else in the request changes, so success now
    // shows that the earlier refusal was about the folder alone.
    ASSERT_TRUE(authorize_output_directory(app, (elsewhere / "new").string()).success);
    EXPECT_TRUE(run_render_video(request(output)).success);
}

TEST_F(RenderCommandsTest, EngineFailuresAnswerTheirDisplayTextUnwrapped) {
    auto req = request(videos / "out.mp4");
    // The clip lasts 3 seconds, so a 10 second cover passes provisioning and authorization and is
    // turned down by the engine. Unlike those two gates, the engine's text gets no prefix.
    req.coverDuration = 10;
    EXPECT_EQ(run_render_video(req),
              (RenderResult{false, "Invalid duration: cover_duration must be less than video duration", std::nullopt}));
}

TEST_F(RenderCommandsTest, ProvisioningFailureIsTheFirstGate) {
    // The output lies beside the video, which authorization accepts, so the missing marker is the
    // only thing standing in this render's way.
    fs::remove(data_home / "com.pelmora.orvane-tool" / "ffmpeg-deps" / ".ffmpeg-static-release");
    RenderResult result = run_render_video(request(videos / "out.mp4"));
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.message.starts_with("依赖不可用: ")) << result.message;
    EXPECT_FALSE(fs::exists(videos / "out.mp4"));
}

TEST_F(RenderCommandsTest, HiresInPlaceIsAuthorizedForTheVideoItself) {
    const fs::path source = videos / "clip.mkv";
    // Stream copy only changes the container, giving an mkv with the same audio and video as the
    // clip for the command to replace.
    test::run_test_ffmpeg({"-i", (videos / "clip.mp4").string(), "-c", "copy", source.string()});
    // The output path lies in an unauthorized folder, but in place only the video's own folder counts.
    RenderHiresAudioRequest req{source.string(), (elsewhere / "x.mkv").string(), true, false};
    // In place, the answer names the source and not the `outputPath` that was sent.
    EXPECT_EQ(run_render_hires_audio(req), (RenderResult{true, "HiRes 音频替换成功", source.string()}));

    // The same paths with only the flag flipped: now `outputPath` is the real destination, and its
    // folder is refused.
    req.overwriteOriginal = false;
    RenderResult refused = run_render_hires_audio(req);
    EXPECT_TRUE(refused.message.starts_with("输出目录授权失败: ")) << refused.message;
    EXPECT_FALSE(fs::exists(elsewhere / "x.mkv"));
}

// Each command chooses its tools once, in provisioning, and every stage of its job runs that
// choice. A choice asks every candidate its version; the tools folder's copies here answer a
// version lower than PATH's, so they are never run but to say it, and change with every answer,
// so that no answer is reused: each copy counts one question for provisioning's own check and one
// for each choice.
TEST_F(RenderCommandsTest, EachCommandChoosesItsToolsOnce) {
    const fs::path tools = data_home / "com.pelmora.orvane-tool" / "ffmpeg-deps";
    // The counts below mean something only if the tools asked are the ones in this fixture's
    // folder. That folder is new for each test, so a value left by another test in the same
    // process can't match it.
    if (const auto set = video::FFMPEG_DEPS_DIR.get(); set && *set != tools)
        GTEST_SKIP() << "another tools folder is set in this process";
    const auto asked = [&](const char* tool) { return tools / fmt::format("{}.asked", tool); };
    for (const char* tool : {"ffmpeg", "ffprobe"}) {
        fs::remove(tools / tool);
        // On `-version` the script adds a line to its counter and a `#` line to itself, which
        // changes the file without changing its behaviour: both branches leave the script before
        // the added lines are reached. Any other call is passed on to the real tool by its full
        // path.
        test::write_fake_tool(tools, tool,
                              fmt::format(R"(if [ "$1" = "-version" ]; then
  printf 'asked\n' >> {0}
  printf '#\n' >> "$0"
  echo "{1} version 1.0.0-counting"
  exit 0
fi
exec {2} "$@")",
                                          test::shell_quote(asked(tool).string()), tool,
                                          test::shell_quote(test::tool_on_path(tool))));
    }
    // One line is written per question, so the newline count is the number asked. The file appears
    // with the first question; until then the answer is 0.
    const auto times_asked = [&](const char* tool) {
        if (!fs::exists(asked(tool))) return std::size_t{0};
        const std::string text = test::read_text_file(asked(tool));
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    const auto render = [&](const char* strategy, const char* mode, const char* output) {
        // Captures by copy because the returned closure outlives this call, whose parameters would
        // dangle if held by reference. The copied pointers lead to string literals, which last.
        return [=, this] {
            RenderArgs args = request(videos / output);
            args.renderStrategy = strategy;
            args.mode = mode;
            // A hard cut gets no transition time and a crossfade half a second. `string_view`
            // makes this a comparison of text rather than of pointers.
            args.transitionDuration = std::string_view(mode) == "hardcut" ? 0.0 : 0.5;
            return run_render_video(args).message;
        };
    };
    struct Case {
        const char* name;
        std::function<std::string()> command;  // the answer's message
        const char* success;
    };
    const Case cases[] = {
        {"probe",
         [&] {
             // Folds three outcomes into one string, a rejection, an error inside the record, or
             // "probed", so that probing fits the same comparison as the renders.
             const CommandAnswer answer =
                 probe_video_command(*testing::context_with(runner, app, settings),
                                     PageCall{"probe_video_cmd", Json{{"videoPath", (videos / "clip.mp4").string()}}, nullptr});
             if (!answer) return answer.error();
             return answer->at("error").is_null() ? std::string("probed") : answer->at("error").get<std::string>();
         },
         "probed"},
        {"full re-encode, crossfade", render("full_reencode", "crossfade", "full.mp4"), "渲染成功"},
        {"smart copy, hard cut", render("smart_copy", "hardcut", "smart.mp4"), "渲染成功"},
        {"HiRes",
         [&] {
             return run_render_hires_audio(
                        RenderHiresAudioRequest{(videos / "clip.mp4").string(), (videos / "hires.mkv").string(), false, false})
                 .message;
         },
         "HiRes 音频替换成功"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters keep growing across the cases, so each case is judged by the difference
        // around its own command.
        const std::size_t ffmpeg_before = times_asked("ffmpeg");
        const std::size_t ffprobe_before = times_asked("ffprobe");
        EXPECT_EQ(c.command(), c.success);
        // Provisioning asks once and the choice once, making 2. A stage that chose its tools again
        // would raise the difference to 3, even if the render itself succeeded.
        EXPECT_EQ(times_asked("ffmpeg") - ffmpeg_before, 2u);
        EXPECT_EQ(times_asked("ffprobe") - ffprobe_before, 2u);
    }
}

// An ffmpeg, chosen over every other by its version, that holds each run whose output names
// "target" until the test lets it go: meanwhile the test changes the output's folder, after every
// check of the render has passed and before FFmpeg opens its output.
class SlowedFfmpeg {
public:
    explicit SlowedFfmpeg(const fs::path& folder) : signals_(folder / "signals") {
        fs::create_directories(signals_);
        const char* path = std::getenv("PATH");
        // Searched before PATH is changed. Afterwards the search would find the script itself,
        // which would then exec itself instead of the real tool.
        const auto real = video::search_path_for("ffmpeg", path ? path : "");
        if (!real) throw std::runtime_error("no ffmpeg on PATH");
        // The version question is answered at once, without holding. The `for last` loop leaves
        // the final argument, FFmpeg's output, in `last`; if it contains "target", the script
        // creates `started` and polls for `go` every 0.02 seconds before running the real ffmpeg.
        // Other runs pass straight through.
        test::write_fake_tool(folder, "ffmpeg",
                              fmt::format(R"(if [ "$1" = "-version" ]; then echo "ffmpeg version 99.0.0-slowed"; exit 0; fi
for last; do :; done
case "$last" in *target*)
  : > {0}/started
  while [ ! -e {0}/go ]; do sleep 0.02; done;;
esac
exec {1} "$@")",
                                          test::shell_quote(signals_.string()), test::shell_quote(*real)));
        // The folder goes in front of the old PATH, so other programs are still found. The pointer
        // lets the variable be set only after the search above, and it stays set for as long as
        // this object lives.
        path_ = std::make_unique<ScopedEnv>("PATH", folder.string() + ":" + (path ? path : ""));
    }

    // Runs `render` on a thread of its own; `change` runs once FFmpeg is held, then FFmpeg goes on.
    RenderResult render_changing(const std::function<RenderResult()>& render, const std::function<void()>& change) {
        // Signals from an earlier render must go first: an old `started` would trigger the change
        // too early, and an old `go` would let FFmpeg run past the hold.
        fs::remove(signals_ / "started");
        fs::remove(signals_ / "go");
        // `launch::async` forces a separate thread. A deferred task would not start before
        // `get()`, and `started` would never appear in the loop below.
        std::future<RenderResult> running = std::async(std::launch::async, render);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(signals_ / "started")) {
            // Serves as the pause between two looks at `started` and also notices a render that
            // ended without reaching its output. Then there is nothing held to release, and
            // `change` is not run.
            if (running.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) {
                const RenderResult early = running.get();
                ADD_FAILURE() << "the render ended before FFmpeg wrote its output: " << early.message;
                return early;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "FFmpeg never started its output";
                // Leaves the loop but does not return: `go` must still be written, since the
                // future's destructor waits for the render and a held FFmpeg would keep it
                // waiting.
                break;
            }
        }
        // Has to finish before `go` is written, because FFmpeg may open its output as soon as that
        // file exists.
        change();
        test::write_text_file(signals_ / "go", "");
        return running.get();
    }

private:
    fs::path signals_;
    std::unique_ptr<ScopedEnv> path_;
};

// Sorted because directory iteration has no defined order. Hidden files and subfolders are listed
// too, so a temporary file left by a render shows up in the comparisons.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A link planted under the output's name, or the output's folder swapped for a link to another
// folder, while FFmpeg runs: nothing outside the checked folder is written, and no render answers
// success for a file that is not where its output path says.
TEST_F(RenderCommandsTest, ChangesToTheOutputFolderDuringARenderRedirectNothing) {
    // Declared before `ffmpeg` so that PATH stops naming this folder before the folder is removed.
    TempDir tools;
    SlowedFfmpeg ffmpeg(tools.path());
    // A link or a swapped folder leads here. Its bytes are kept in memory, so any write through
    // the link can be detected.
    const fs::path victim = elsewhere / "victim.mp4";
    fs::copy_file(videos / "clip.mp4", victim);
    const std::string victim_bytes = test::read_text_file(victim);
    enum class Change { PlantLink, SwapFolder };
    enum class Job { FullReencode, SmartCopy, Hires };
    struct Case {
        const char* name;
        Job job;
        Change change;
    };
    const Case cases[] = {
        {"full re-encode, link planted", Job::FullReencode, Change::PlantLink},
        {"full re-encode, folder swapped", Job::FullReencode, Change::SwapFolder},
        {"smart copy, link planted", Job::SmartCopy, Change::PlantLink},
        {"smart copy, folder swapped", Job::SmartCopy, Change::SwapFolder},
        {"HiRes, link planted", Job::Hires, Change::PlantLink},
        {"HiRes, folder swapped", Job::Hires, Change::SwapFolder},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder inside the video's own, so the authorization lets it through.
        const fs::path sub = videos / fmt::format("sub{}", ++round);
        fs::create_directories(sub);
        // The name must contain "target", the word the slowed ffmpeg looks for; without it the run
        // would not be held.
        const fs::path output = sub / (c.job == Job::Hires ? "target.mkv" : "target.mp4");
        // Runs on another thread but may capture by reference: `render_changing` returns only
        // after the render has ended, while these locals are still alive.
        const auto render = [&] {
            if (c.job == Job::Hires)
                return run_render_hires_audio(
                    RenderHiresAudioRequest{(videos / "clip.mp4").string(), output.string(), false, false});
            auto req = request(output);
            if (c.job == Job::SmartCopy) req.renderStrategy = "smart_copy";
            return run_render_video(req);
        };
        const fs::path moved = videos / fmt::format("moved{}", round);
        const RenderResult result = ffmpeg.render_changing(render, [&] {
            if (c.change == Change::PlantLink) {
                // Throws if the name is already taken, so this also shows that the render has put
                // nothing under the final name at this point.
                fs::create_symlink(victim, output);
            } else {
                // The rename frees the name for the link. From then on the unchanged output path
                // leads into `elsewhere`, while the folder that was checked lives on as `moved`.
                fs::rename(sub, moved);
                fs::create_directory_symlink(elsewhere.path(), sub);
            }
        });

        // Compared inside EXPECT_TRUE so that a failure doesn't print the bytes of a whole video.
        EXPECT_TRUE(test::read_text_file(victim) == victim_bytes) << "the file the link leads to was written";
        // Restores the victim after a failed case, so one bad result doesn't spoil the cases that
        // follow.
        fs::copy_file(videos / "clip.mp4", victim, fs::copy_options::overwrite_existing);
        // Compares the full listing, because a render that followed the swapped folder would leave
        // a new file here without touching the victim.
        EXPECT_EQ(names_in(elsewhere.path()), std::vector<std::string>{"victim.mp4"});
        const auto expect_answer = [&](bool success, const std::string& message) {
            EXPECT_EQ(result.success, success);
            EXPECT_EQ(result.message, message);
            // A path is answered only together with success; a failed render must not name a file.
            EXPECT_EQ(result.output_path, success ? std::optional(output.string()) : std::nullopt);
        };
        if (c.change == Change::SwapFolder) {
            expect_answer(false, "Invalid output path: output_path's folder was replaced after it was checked: " +
                                     output.string());
            // The folder that was checked must be left empty under its new name too, so no partial
            // output stays behind.
            EXPECT_TRUE(fs::is_empty(moved));
            // Removes only the link; `elsewhere` and the victim stay for the next round.
            fs::remove(sub);
        } else if (c.job == Job::Hires) {
            // A new HiRes file never takes a name that something else holds by then.
            expect_answer(false, "Invalid output path: 输出文件已存在: " + output.string());
            // Only the planted link is left, so the refused job has cleaned up whatever it wrote
            // in this folder.
            EXPECT_EQ(names_in(sub), std::vector<std::string>{"target.mkv"});
            EXPECT_TRUE(fs::is_symlink(output));
        } else {
            // The render's own file took the link's place; what the link led to is untouched.
            expect_answer(true, "渲染成功");
            EXPECT_EQ(names_in(sub), std::vector<std::string>{"target.mp4"});
            EXPECT_FALSE(fs::is_symlink(output));
            EXPECT_GT(fs::file_size(output), 0u);
            // The victim is a copy of the source clip, so equal bytes would mean the output is
            // just that clip and not a render with the cover added.
            EXPECT_FALSE(test::read_text_file(output) == victim_bytes);
        }
    }
}

}  // namespace
}  // namespace orvane
