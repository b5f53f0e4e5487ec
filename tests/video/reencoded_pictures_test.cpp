// What the re-encoded pictures keep of the source: the crossfade's colours past the fade, and an
// interlaced source's fields.
#include "video/cover_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/case_names.h"
#include "support/media_fixtures.h"
#include "support/render_requests.h"
#include "video/tool_choice.h"
#include "video/tool_run.h"
#include "video/video_error.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string probe(const std::vector<std::string>& args) {
    const VideoResult<std::string> ffprobe = find_tool("ffprobe");
    if (!ffprobe) throw std::runtime_error(format_video_error(ffprobe.error()));
    const VideoResult<std::string> out = capture_tool_output(*ffprobe, args);
    if (!out) throw std::runtime_error(format_video_error(out.error()));
    return *out;
}

struct PlanePsnr {
    double y = 0, u = 0, v = 0;
};

// FFmpeg's psnr filter between `output` and `source` from `from` seconds on, per plane, over the
// pictures' mean squared error.
PlanePsnr psnr_from(const fs::path& work, const fs::path& output, const fs::path& source, double from) {
    const fs::path stats = work / "psnr.log";
    test::run_test_ffmpeg({"-i", output.string(), "-i", source.string(), "-filter_complex",
                           fmt::format("[0:v]trim=start={0},setpts=PTS-STARTPTS[a];[1:v]trim=start={0},"
                                       "setpts=PTS-STARTPTS[b];[a][b]psnr=stats_file={1}",
                                       from, stats.string()),
                           "-f", "null", "-"});
    std::istringstream lines(test::read_text_file(stats));
    std::map<std::string, double> sums;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        for (std::string field; fields >> field;) {
            const auto colon = field.find(':');
            const std::string key = field.substr(0, colon);
            if (key == "mse_y" || key == "mse_u" || key == "mse_v") sums[key] += std::stod(field.substr(colon + 1));
        }
        ++count;
    }
    if (count == 0) throw std::runtime_error("the psnr filter compared no pictures");
    const auto db = [&](const char* key) { return 10 * std::log10(255.0 * 255.0 / (sums[key] / count)); };
    return {db("mse_y"), db("mse_u"), db("mse_v")};
}

// Past the fade, a crossfade's pictures are the hard cut's: sharp colours (testsrc2's) measure
// against the source as the hard cut's do, plane by plane (through the crossfade's 4:4:4 and back,
// the colour planes lost several dB).
TEST(CrossfadeColours, PastTheFadeThePlanesMatchTheHardCuts) {
    TempDir work;
    const fs::path source = work / "source.mp4";
    test::make_test_clip(source, 4, 320, 240, {"-crf", "8"});
    const fs::path cover = work / "cover.png";
    test::make_from_sources({"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", cover.string()});
    PlanePsnr measured[2];
    const char* modes[] = {"hardcut", "crossfade"};
    for (int i = 0; i < 2; ++i) {
        RenderVideoRequest request = test::hard_cut_request(cover.string(), source.string(),
                                                            (work / fmt::format("{}.mp4", modes[i])).string(),
                                                            "full_reencode", 1.5);
        request.mode = read_transition_mode(modes[i]);
        request.transitionDuration = 0.6;
        request.crf = 16;
        const VideoResult<std::string> rendered = render_video(request);
        ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());
        measured[i] = psnr_from(work.path(), *rendered, source, 1.5);
    }
    const auto& [hard, faded] = measured;
    SCOPED_TRACE(fmt::format("hard cut y {:.2f} u {:.2f} v {:.2f}, crossfade y {:.2f} u {:.2f} v {:.2f}", hard.y,
                             hard.u, hard.v, faded.y, faded.u, faded.v));
    EXPECT_GT(hard.u, 35) << "the source's colours are worth measuring";
    EXPECT_NEAR(faded.y, hard.y, 0.5);
    EXPECT_NEAR(faded.u, hard.u, 0.5);
    EXPECT_NEAR(faded.v, hard.v, 0.5);
}

// --- An interlaced source --------------------------------------------------------------------

// A 1080i-like clip, smaller (the fields behave alike at any height): testsrc2 at 50 pictures a
// second woven two by two into 25 top-field-first frames, so every frame's fields show two moments,
// coded as fields, a key frame each second, with sound.
void make_interlaced_clip(const fs::path& path, double seconds) {
    const std::string length = fmt::format("{:g}", seconds);
    test::run_test_ffmpeg({"-f", "lavfi", "-i", fmt::format("testsrc2=size=320x240:rate=50:duration={}", length),
                           "-f", "lavfi", "-i", fmt::format("sine=frequency=440:duration={}", length), "-vf",
                           "tinterlace=interleave_top", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "14",
                           "-flags", "+ildct+ilme", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", path.string()});
}

struct FieldFacts {
    std::string field_order;     // the stream's, as ffprobe tells it
    int frames = 0;
    int marked_top_first = 0;    // frames marked interlaced, top field first
    int seen_top_first = 0;      // frames FFmpeg's field detector finds woven, top field first
    int seen_bottom_first = 0;
};

FieldFacts field_facts(const fs::path& work, const fs::path& file) {
    FieldFacts facts;
    facts.field_order = probe({"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=field_order", "-of",
                               "default=nw=1:nk=1", file.string()});
    while (!facts.field_order.empty() && facts.field_order.back() == '\n') facts.field_order.pop_back();
    std::istringstream marks(probe({"-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "frame=interlaced_frame,top_field_first", "-of", "csv=p=0", file.string()}));
    for (std::string line; std::getline(marks, line);) {
        if (line.empty()) continue;
        ++facts.frames;
        if (line.starts_with("1,1")) ++facts.marked_top_first;
    }
    // The detector's verdict on each picture's content, over the last pictures it has seen.
    const fs::path verdicts = work / "idet.txt";
    test::run_test_ffmpeg({"-i", file.string(), "-map", "0:v:0", "-vf",
                           "idet,metadata=mode=print:key=lavfi.idet.multiple.current_frame:file=" + verdicts.string(),
                           "-f", "null", "-"});
    std::istringstream seen(test::read_text_file(verdicts));
    for (std::string line; std::getline(seen, line);) {
        if (line.ends_with("=tff")) ++facts.seen_top_first;
        if (line.ends_with("=bff")) ++facts.seen_bottom_first;
    }
    return facts;
}

struct InterlacedRender {
    const char* strategy;
    const char* mode;
};

void PrintTo(const InterlacedRender& render, std::ostream* out) { *out << render.strategy << ", " << render.mode; }

class InterlacedSource : public ::testing::TestWithParam<InterlacedRender> {};

// The re-encoded pictures are coded as fields and marked top field first, as the source's are: the
// stream says so to players, every picture says so, and what the pictures show bears it out.
TEST_P(InterlacedSource, KeepsItsFieldsAndTheirOrder) {
    const auto [strategy, mode] = GetParam();
    TempDir work;
    const fs::path source = work / "interlaced.mp4";
    make_interlaced_clip(source, 4);
    const FieldFacts source_facts = field_facts(work.path(), source);
    ASSERT_EQ(source_facts.field_order, "tt");
    ASSERT_GT(source_facts.seen_top_first, source_facts.frames / 2) << "the fields must show movement";

    const fs::path cover = work / "cover.png";
    test::make_from_sources({"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", cover.string()});
    RenderVideoRequest request =
        test::hard_cut_request(cover.string(), source.string(), (work / "out.mp4").string(), strategy, 1.5);
    request.mode = read_transition_mode(mode);
    request.transitionDuration = 0.6;
    const VideoResult<std::string> rendered = render_video(request);
    ASSERT_TRUE(rendered.has_value()) << format_video_error(rendered.error());

    const FieldFacts facts = field_facts(work.path(), *rendered);
    EXPECT_EQ(facts.field_order, "tt");
    EXPECT_EQ(facts.frames, source_facts.frames);
    EXPECT_EQ(facts.marked_top_first, facts.frames) << "every picture is marked as two fields, the top one first";
    // The source's pictures past the cover (two fifths of the output) show woven fields, top first.
    EXPECT_GT(facts.seen_top_first, facts.frames / 2);
    EXPECT_EQ(facts.seen_bottom_first, 0);
}

INSTANTIATE_TEST_SUITE_P(CoverRender, InterlacedSource,
                         ::testing::Values(InterlacedRender{"full_reencode", "hardcut"},
                                           InterlacedRender{"full_reencode", "crossfade"},
                                           InterlacedRender{"smart_copy", "hardcut"},
                                           InterlacedRender{"smart_copy", "crossfade"}),
                         [](const ::testing::TestParamInfo<InterlacedRender>& info) {
                             return test::case_name(fmt::format("{} {}", info.param.strategy, info.param.mode));
                         });

}  // namespace
}  // namespace orvane::video
