#include "video/input_file.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/media_fixtures.h"
#include "support/render_requests.h"
#include "video/cover_render.h"
#include "video/hires_audio.h"
#include "video/video_probe.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A FIFO that no one writes to: whoever opens it for reading waits for a writer. Should a probe or
// render open it anyway, a writer comes after three seconds and goes at once, so the reader sees
// an empty file and the test ends with a wrong answer instead of hanging.
class UnwrittenFifo {
public:
    explicit UnwrittenFifo(fs::path path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        writer_ = std::thread([this] {
            const auto start = std::chrono::steady_clock::now();
            while (!done_) {
                if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) {
                    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) ::close(fd);  // a reader was waiting: it now reads the end
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~UnwrittenFifo() {
        done_ = true;
        writer_.join();
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    std::atomic<bool> done_{false};
    std::thread writer_;
};

std::string refusal(const fs::path& path) {
    return "IO error: input must be a regular file, not a FIFO, socket or device: " + path.string();
}

TEST(InputFile, AFifoOrDeviceIsRefusedFromItsMetadataAndNeverOpened) {
    TempDir dir;
    const UnwrittenFifo fifo(dir / "clip.mp4");
    const fs::path link = dir / "link.mp4";
    fs::create_symlink(fifo.path(), link);
    const fs::path device = "/dev/null";

    for (const fs::path& path : {fifo.path(), link, device}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(format_video_error(check_input_file(path.string()).error()), refusal(path));
        const auto probed = probe_video(path.string());
        ASSERT_FALSE(probed.has_value());
        EXPECT_EQ(format_video_error(probed.error()), refusal(path));
    }
    // The rest as before: a file passes, a folder too (FFmpeg says what is wrong), nothing is not found.
    const fs::path file = dir / "notes.txt";
    test::write_text_file(file, "x");
    EXPECT_TRUE(check_input_file(file.string()).has_value());
    EXPECT_TRUE(check_input_file(dir.path().string()).has_value());
    EXPECT_EQ(format_video_error(check_input_file((dir / "missing.mp4").string()).error()),
              "Input file not found: " + (dir / "missing.mp4").string());
}

TEST(InputFile, RendersRefuseAFifoAsTheirSourceOrCoverBeforeAnyRun) {
    TempDir dir;
    const UnwrittenFifo fifo(dir / "pipe.mp4");
    const fs::path video = dir / "clip.mp4";
    test::make_test_clip(video, 1.0, 64, 48);
    const fs::path cover = dir / "cover.png";
    test::make_test_image(cover, 64, 48);

    for (const char* strategy : {"full_reencode", "smart_copy"}) {
        for (const bool fifo_is_cover : {true, false}) {
            SCOPED_TRACE(std::string(strategy) + (fifo_is_cover ? ", cover" : ", source"));
            RenderVideoRequest request =
                test::hard_cut_request(fifo_is_cover ? fifo.path().string() : cover.string(),
                                 fifo_is_cover ? video.string() : fifo.path().string(),
                                 (dir / "out" / "out.mp4").string(), strategy, 0.5);
            const auto result = render_video(std::move(request));
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(format_video_error(result.error()), refusal(fifo.path()));
        }
    }
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "HiRes in place" : "HiRes");
        // In place the final path is the FIFO itself, which must end in .mkv.
        const UnwrittenFifo source(dir / (in_place ? "pipe-in-place.mkv" : "pipe-hires.mp4"));
        const auto result = render_hires_audio(source.path().string(), (dir / "out" / "hires.mkv").string(), in_place, false);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(format_video_error(result.error()), refusal(source.path()));
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
}  // namespace orvane::video
