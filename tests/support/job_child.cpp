// A stand-in for the program in the tests of its end: runs one render on a worker thread of the
// program's task runner, as a page call does, and then either waits for it or ends as the program
// ends when its window closes. Also runs the program's start-up clean-up alone.
//
//   orvane-job-child startup
//   orvane-job-child {wait|close} reencode|smart IMAGE VIDEO OUTPUT
//   orvane-job-child {wait|close} hires VIDEO OUTPUT      (OUTPUT "-" rewrites VIDEO in place)
//
// "close" ends the process, the way the program does once its window has closed, as soon as the
// render has a temporary beside its output and an FFmpeg child running (and has run a moment), and
// writes the ids of its FFmpeg children into the file $JOB_CHILD_REPORT names first. Exit status 0 when the render succeeded (or was ended), 1 otherwise.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "app/run.h"
#include "platform/process/task_runner.h"
#include "video/cover_render.h"
#include "video/hires_audio.h"
#include "video/video_error.h"

namespace {

// Whether the render has reached its FFmpeg work: a temporary of this process beside the output
// and an FFmpeg child running.
bool temporary_in(const std::string& folder) {
    const std::string own = "_" + std::to_string(::getpid()) + "_";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.starts_with('.') && name.find(own) != std::string::npos) found = true;
    }
    ::closedir(dir);
    return found;
}

// Whether every process of `pids` (one id a line) has written anything yet: /proc/<pid>/io
// counts the bytes of every write call (its output file, its progress pipe, its messages).
bool all_have_written(const std::string& pids) {
    std::istringstream ids(pids);
    for (std::string pid; std::getline(ids, pid);) {
        std::ifstream io("/proc/" + pid + "/io");
        bool written = false;
        for (std::string line; std::getline(io, line);)
            if (line.starts_with("wchar: ")) written = std::stoull(line.substr(7)) > 0;
        if (!written) return false;
    }
    return true;
}

// The ids of the FFmpeg children running now, one a line.
std::string ffmpeg_children() {
    const std::string own = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return {};
    std::string found;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
        std::string line;
        bool named_ffmpeg = false;
        while (std::getline(status, line)) {
            // The test FFmpeg 7.1 is a wrapper that runs its own loader, which then names the process.
            if (line == "Name:\tffmpeg" || line.starts_with("Name:\tld-linux")) named_ffmpeg = true;
            if (line.starts_with("PPid:")) {
                std::string ppid = line.substr(5);
                ppid.erase(0, ppid.find_first_not_of(" \t"));
                if (named_ffmpeg && ppid == own) found += std::string(entry->d_name) + "\n";
                break;
            }
        }
    }
    ::closedir(proc);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "startup") {
        orvane::remove_earlier_leftovers();
        return 0;
    }
    if (args.size() < 4) return 2;
    const bool close = args[0] == "close";
    const std::string& kind = args[1];

    const std::string output = kind == "hires" && args[3] == "-" ? args[2] : args.back();
    const std::string output_folder = output.find('/') == std::string::npos ? "." : output.substr(0, output.rfind('/'));

    std::atomic<int> outcome{-1};
    std::string message;
    orvane::platform::shared_task_runner().post([&] {
        orvane::video::VideoResult<std::string> result;
        if (kind == "hires") {
            const bool in_place = args[3] == "-";
            result = orvane::video::render_hires_audio(args[2], in_place ? "" : args[3], in_place, true, std::nullopt);
        } else {
            orvane::video::RenderVideoRequest request;
            request.imagePath = args[2];
            request.videoPath = args[3];
            request.outputPath = args.at(4);
            request.mode = orvane::video::read_transition_mode("hardcut");
            request.coverDuration = 1.0;
            request.imageFitMode = orvane::video::read_image_fit("contain");
            request.renderStrategy = orvane::video::read_render_strategy(kind == "smart" ? "smart_copy" : "full_reencode");
            request.audioStrategy = orvane::video::read_audio_strategy("copy");
            request.preset = "veryslow";
            request.crf = 18;
            result = orvane::video::render_video(std::move(request), std::nullopt);
        }
        if (!result) message = orvane::video::format_video_error(result.error());
        outcome = result ? 0 : 1;
    });
    while (outcome < 0) {
        // One look at the children for the check and the report: a smart copy runs its FFmpeg
        // stages one after another, and a second look could fall between two of them.
        const std::string running = close && temporary_in(output_folder) ? ffmpeg_children() : std::string();
        if (!running.empty() && all_have_written(running)) {
            // Well into the run (each FFmpeg writing), then the ids of what runs go to the report file.
            if (const char* report = std::getenv("JOB_CHILD_REPORT")) std::ofstream(report) << running;
            orvane::end_running_jobs();
            std::_Exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (outcome != 0) std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(nullptr);
    std::_Exit(outcome);
}
