// Benchmark driver: one cover render through the engine, strategy from the command line, and the
// wall time it took on standard output (seconds). Built by smart_copy_bench.sh, never by the tests.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "video/cover_render.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s IMAGE VIDEO OUTPUT STRATEGY COVER_SECONDS\n", argv[0]);
        return 2;
    }
    orvane::video::RenderVideoRequest request;
    request.imagePath = argv[1];
    request.videoPath = argv[2];
    request.outputPath = argv[3];
    request.renderStrategy = argv[4];
    request.coverDuration = std::atof(argv[5]);
    request.mode = "hardcut";
    request.transitionDuration = 0.5;
    request.imageFitMode = "cover";
    request.audioStrategy = "copy";
    request.preset = "medium";
    request.crf = 18;
    const auto start = std::chrono::steady_clock::now();
    auto rendered = orvane::video::render_video(request);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!rendered) {
        std::fprintf(stderr, "%s\n", orvane::video::format_video_error(rendered.error()).c_str());
        return 1;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}
