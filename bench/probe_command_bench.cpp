// Times "probe_video_cmd" answers after the first (through the dispatcher, with a complete tools
// folder, so each answer pays for provisioning's checks and the tool choice) against bare ffprobe
// runs of the same file with the same arguments. The two alternate, so a load that comes and goes
// on the machine weighs on both alike; prints the median of each and their ratio.
//
//   probe_command_bench [N]      (default 20; the system's ffmpeg and ffprobe must be on PATH)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "platform/process/child_process.h"
#include "support/command_context.h"
#include "support/media_fixtures.h"
#include "support/recording_responder.h"
#include "video/video_probe.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Run>
double timed(Run&& run) {
    const auto start = Clock::now();
    run();
    return seconds_since(start);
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

    // The program's context, made once the environment is set, as start-up makes it.
    const auto commands = orvane::testing::program_context();
    auto probe_once = [&] {
        std::shared_ptr<orvane::testing::RecordingResponder> responder;
        orvane::dispatch_command(
            commands, orvane::testing::make_call("probe_video_cmd", orvane::Json{{"videoPath", clip.string()}}, responder));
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
    // The first answer is not timed: it warms both paths (page cache, dynamic loader) and is the
    // one that pays for whatever a process does only once.
    probe_once();
    bare_once();

    std::vector<double> command_seconds, bare_seconds;
    for (int i = 0; i < runs; ++i) {
        command_seconds.push_back(timed(probe_once));
        bare_seconds.push_back(timed(bare_once));
    }
    const double command = median(command_seconds);
    const double bare = median(bare_seconds);
    std::printf("probe_video_cmd after the first: median of %d %.1f ms\n", runs, 1000.0 * command);
    std::printf("bare ffprobe of the same file:   median of %d %.1f ms\n", runs, 1000.0 * bare);
    std::printf("ratio probe_video_cmd / bare ffprobe: %.2fx\n", command / bare);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "probe_command_bench: %s\n", e.what());
    return 1;
}
