// Times N consecutive "probe_video_cmd" answers (through the dispatcher, with a complete tools
// folder, so each answer pays for provisioning's checks and the tool choice) against N bare
// ffprobe runs of the same file with the same arguments, and prints the ratio.
//
//   probe_command_bench [N]      (default 20; the system's ffmpeg and ffprobe must be on PATH)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "lib/dispatcher.h"
#include "platform/child_process.h"
#include "support/media_fixtures.h"
#include "support/recording_responder.h"
#include "video/video_probe.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A tools folder as a finished download leaves it: the system's tools and the release marker.
void prepare_complete_tools_folder(const fs::path& data_home) {
    const fs::path folder = data_home / "com.pelmora.orvane-tool" / "ffmpeg-deps";
    fs::create_directories(folder);
    for (const char* tool : {"ffmpeg", "ffprobe"})
        fs::copy_file(fs::path("/usr/bin") / tool, folder / tool, fs::copy_options::overwrite_existing);
    orvane::test::write_text_file(folder / ".ffmpeg-static-release", "b6.1.1\n");
}

}  // namespace

int main(int argc, char** argv) try {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    if (runs <= 0) throw std::runtime_error("N must be a positive number");

    orvane::test::TempDir data_home;
    orvane::test::TempDir media;
    ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
    prepare_complete_tools_folder(data_home.path());
    const fs::path clip = media / "clip.mp4";
    orvane::test::make_test_clip(clip, 2.0, 320, 240);

    // Warm both paths once (page cache, dynamic loader) before timing.
    auto probe_once = [&] {
        std::shared_ptr<orvane::testing::RecordingResponder> responder;
        orvane::dispatch_command(
            orvane::testing::make_call("probe_video_cmd", orvane::Json{{"videoPath", clip.string()}}, responder));
        auto answer = responder->wait_for_answer(std::chrono::seconds(60));
        if (!answer || !answer->resolved || answer->text.find("\"success\":true") == std::string::npos)
            throw std::runtime_error("probe_video_cmd failed: " + (answer ? answer->text : "no answer"));
    };
    const std::string ffprobe = "/usr/bin/ffprobe";
    const auto arguments = orvane::video::video_probe_arguments(clip.string());
    auto bare_once = [&] {
        auto outcome = orvane::platform::run_child(ffprobe, arguments);
        if (!outcome || !outcome->succeeded()) throw std::runtime_error("ffprobe failed");
    };
    probe_once();
    bare_once();

    auto start = Clock::now();
    for (int i = 0; i < runs; ++i) probe_once();
    const double command_seconds = seconds_since(start);

    start = Clock::now();
    for (int i = 0; i < runs; ++i) bare_once();
    const double bare_seconds = seconds_since(start);

    std::printf("probe_video_cmd: %d answers in %.3f s (%.1f ms each)\n", runs, command_seconds,
                1000.0 * command_seconds / runs);
    std::printf("bare ffprobe:    %d runs in %.3f s (%.1f ms each)\n", runs, bare_seconds,
                1000.0 * bare_seconds / runs);
    std::printf("ratio command/bare: %.2f\n", command_seconds / bare_seconds);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "probe_command_bench: %s\n", e.what());
    return 1;
}
