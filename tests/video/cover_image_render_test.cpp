// Covers read by what they hold, through both strategies: GIF (still and animated, whose first
// frame stands for the cover), a JPEG saved under a .png name, and files that hold no image.
#include "video/cover_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/case_names.h"
#include "support/media_fixtures.h"
#include "support/render_requests.h"
#include "video/video_error.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// One decoded picture as packed RGB at kWidth x kHeight.
std::string rgb_picture(const fs::path& work, const std::vector<std::string>& input_and_filter) {
    const fs::path raw = work / "picture.rgb";
    std::vector<std::string> args = input_and_filter;
    args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
    test::run_test_ffmpeg(args);
    std::string rgb = test::read_text_file(raw);
    if (rgb.size() != static_cast<std::size_t>(kWidth) * kHeight * 3)
        throw std::runtime_error("unexpected picture size " + std::to_string(rgb.size()));
    return rgb;
}

double psnr(const std::string& a, const std::string& b) {
    double squared = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(static_cast<std::uint8_t>(a[i])) - static_cast<std::uint8_t>(b[i]);
        squared += d * d;
    }
    const double mse = squared / static_cast<double>(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

class CoverKinds : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        shared = new TempDir;
        test::make_test_clip(source(), 3, kWidth, kHeight);
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static fs::path source() { return *shared / "source.mp4"; }

    RenderVideoRequest request_for(const fs::path& image) const {
        RenderVideoRequest request =
            test::hard_cut_request(image.string(), source().string(), (work / "out.mp4").string(), GetParam(), 1);
        request.crf = 12;
        return request;
    }

    static inline TempDir* shared = nullptr;
    TempDir work;
};

// Each cover shows as the picture FFmpeg decodes from it by its content (an animated GIF's first
// frame), all through the cover, still.
TEST_P(CoverKinds, EachCoverShowsWhatItHolds) {
    // A still GIF, an animated one whose first frame is red and the rest blue, a JPEG named .png.
    const fs::path still_gif = work / "still.gif";
    test::make_from_sources({"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", still_gif.string()});
    const fs::path animated_gif = work / "animated.gif";
    test::make_from_sources({"-f", "lavfi", "-i", "color=red:size=320x240:rate=10:duration=0.3", "-f", "lavfi", "-i",
                             "color=blue:size=320x240:rate=10:duration=0.7", "-filter_complex", "[0][1]concat",
                             animated_gif.string()});
    const fs::path jpeg = work / "photo.jpg";
    test::make_from_sources({"-f", "lavfi", "-i", "testsrc=size=320x240,gblur=sigma=2", "-frames:v", "1", "-q:v", "2",
                             jpeg.string()});
    const fs::path jpeg_named_png = work / "photo.png";
    fs::copy_file(jpeg, jpeg_named_png);

    const struct {
        fs::path cover;
        fs::path reference;  // read by its own kind: FFmpeg's GIF reader starts at the first frame
    } cases[] = {{still_gif, still_gif}, {animated_gif, animated_gif}, {jpeg_named_png, jpeg}};
    const std::string blue = rgb_picture(work.path(), {"-f", "lavfi", "-i", "color=blue:size=320x240"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cover.filename().string());
        const std::string expected =
            rgb_picture(work.path(), {"-i", c.reference.string(), "-vf", "scale=320:240,format=yuv420p"});
        if (c.cover == animated_gif) {
            ASSERT_LT(psnr(expected, blue), 15) << "the first frame is red";
        }
        const VideoResult<std::string> rendered = render_video(request_for(c.cover));
        ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
        for (const double t : {0.1, 0.8}) {
            EXPECT_GT(psnr(rgb_picture(work.path(), {"-ss", fmt::format("{}", t), "-i", *rendered}), expected), 35)
                << "at " << t;
        }
        fs::remove(*rendered);
    }
}

// A cover that holds no image is refused before any render, in one line that names it.
TEST_P(CoverKinds, AFileWithoutAnImageIsRefusedByName) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.jpg", ""},
        {"header only.gif", "GIF89a"},
        {"notes.png", "these are not the pictures you are looking for\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path cover = work / c.name;
        test::write_text_file(cover, c.bytes);
        const VideoResult<std::string> result = render_video(request_for(cover));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, VideoErrorKind::FfmpegFailed);
        EXPECT_EQ(format_video_error(result.error()),
                  "FFmpeg execution failed: cover cannot be read as an image: " + cover.string());
        EXPECT_FALSE(fs::exists(work / "out.mp4"));
    }
}

INSTANTIATE_TEST_SUITE_P(CoverRender, CoverKinds, ::testing::Values("full_reencode", "smart_copy"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return test::case_name(info.param); });

}  // namespace
}  // namespace orvane::video
