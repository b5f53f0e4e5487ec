// Real smart-copy renders on tiny generated clips, each result proven against its source: no
// decode error anywhere, rising timestamps, the source's duration within a frame, the copied
// frames identical to the source's (frame hashes), and the audio where the source has it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/process/child_process.h"
#include "support/case_names.h"
#include "support/frame_listing.h"
#include "support/media_fixtures.h"
#include "support/read_once.h"
#include "support/scoped_env.h"
#include "video/cover_render.h"
#include "video/decimal.h"
#include "video/packet_probe.h"
#include "video/smart_copy/plan.h"
#include "video/smart_copy/render.h"
#include "video/smart_copy/rotation.h"
#include "video/smart_copy/self_check.h"
#include "video/smart_copy/source.h"
#include "video/tool_choice.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string tool(const char* name) {
    auto found = find_tool_in(name, std::nullopt, std::getenv("PATH") ? std::getenv("PATH") : "");
    if (!found) throw std::runtime_error(format_video_error(found.error()));
    return *found;
}

// Standard error of a whole-file decode at level "error": empty when every frame decodes.
std::string decode_errors(const fs::path& file) {
    auto outcome = platform::run_child(tool("ffmpeg"), {"-v", "error", "-i", file.string(), "-f", "null", "-"});
    if (!outcome || !outcome->succeeded()) return "decode run failed: " + (outcome ? outcome->standard_error : "");
    return outcome->standard_error;
}

// The hashes ffmpeg's framemd5 gives of the first video stream, in order, with `options` between
// the input and the output (none: the decoded frames).
std::vector<std::string> framemd5_hashes(const fs::path& file, std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"-v", "error", "-i", file.string(), "-map", "0:v:0"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-f", "framemd5", "-"});
    auto outcome = platform::run_child(tool("ffmpeg"), args);
    if (!outcome || !outcome->succeeded()) throw std::runtime_error("framemd5 failed for " + file.string());
    std::vector<std::string> hashes;
    std::istringstream lines(outcome->standard_output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(',') + 2));
    }
    return hashes;
}

// The MD5 of every decoded video frame, in order (read once for each content: a source is
// compared with each of its renders).
std::vector<std::string> frame_hashes(const fs::path& file) {
    return test::read_once(file, [](const fs::path& f) { return framemd5_hashes(f); });
}

std::string stream_field(const fs::path& file, const char* entry) {
    auto outcome = platform::run_child(tool("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries", entry,
                                                         "-of", "default=nw=1:nk=1", file.string()});
    return outcome ? outcome->standard_output : "";
}

// The codec of the first audio stream, as ffprobe names it, with its line end.
std::string audio_codec(const fs::path& file) {
    auto outcome = platform::run_child(tool("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                         "stream=codec_name", "-of", "default=nw=1:nk=1", file.string()});
    return outcome ? outcome->standard_output : "";
}

PacketListing packets(const fs::path& file) {
    return test::read_once(file, [](const fs::path& f) {
        auto listing = probe_packets(tool("ffprobe"), f.string());
        if (!listing) throw std::runtime_error(format_video_error(listing.error()));
        return *listing;
    });
}

class SmartCopyRender : public ::testing::Test {
protected:
    void SetUp() override {
        // The render's working folder goes under this test's own folder, so its removal shows.
        previous_tmpdir_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        fs::create_directory(temp_ / "tmp");
        ::setenv("TMPDIR", (temp_ / "tmp").c_str(), 1);
        test::make_test_image(image_, 200, 150);
    }
    void TearDown() override {
        EXPECT_TRUE(fs::is_empty(temp_ / "tmp")) << "the working folder was left behind";
        if (previous_tmpdir_) ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

    RenderVideoRequest request(const fs::path& video, const std::string& output_name, const std::string& mode,
                               double cover, double transition = 0.5) {
        RenderVideoRequest r;
        r.imagePath = image_.string();
        r.videoPath = video.string();
        r.outputPath = (temp_ / output_name).string();
        r.mode = read_transition_mode(mode);
        r.coverDuration = cover;
        r.transitionDuration = transition;
        r.imageFitMode = read_image_fit("cover");
        r.renderStrategy = read_render_strategy("smart_copy");
        r.audioStrategy = read_audio_strategy("copy");
        r.preset = "ultrafast";
        r.crf = 23;
        return r;
    }

    // Renders and proves the result; `tail_from_frame` is the index of the source frame at the split.
    // At a constant rate the output also has the source's frame count (within one).
    void render_and_prove(const RenderVideoRequest& r, std::size_t tail_from_frame, double fps,
                          bool constant_rate = true) {
        SCOPED_TRACE(r.outputPath);
        auto rendered = render_video(r);
        ASSERT_TRUE(rendered) << format_video_error(rendered.error());
        EXPECT_EQ(*rendered, r.outputPath);
        const fs::path out = r.outputPath;
        EXPECT_EQ(decode_errors(out), "");

        const std::vector<std::string> source_hashes = frame_hashes(r.videoPath);
        const std::vector<std::string> output_hashes = frame_hashes(out);
        ASSERT_GT(source_hashes.size(), tail_from_frame);
        const std::size_t tail = source_hashes.size() - tail_from_frame;
        ASSERT_GE(output_hashes.size(), tail);
        if (constant_rate) {
            EXPECT_NEAR(static_cast<double>(output_hashes.size()), static_cast<double>(source_hashes.size()), 1.0);
        }
        EXPECT_TRUE(std::equal(source_hashes.end() - tail, source_hashes.end(), output_hashes.end() - tail))
            << "the copied frames differ from the source's";
        // The opening is new: its first frame is the image, not the source's first frame.
        EXPECT_NE(output_hashes.front(), source_hashes.front());

        const PacketListing src = packets(r.videoPath);
        const PacketListing got = packets(out);
        const auto src_video = stream_span(src, "video", 1 / fps);
        const auto out_video = stream_span(got, "video", 1 / fps);
        ASSERT_TRUE(src_video && out_video);
        EXPECT_TRUE(out_video->dts_rising);
        EXPECT_NEAR(out_video->duration(), src_video->end - src.origin(), 1 / fps + 0.002);
        const auto src_audio = stream_span(src, "audio", 0);
        const auto out_audio = stream_span(got, "audio", 0);
        ASSERT_TRUE(src_audio && out_audio);
        EXPECT_TRUE(out_audio->dts_rising);
        EXPECT_NEAR(out_audio->start - out_video->start, src_audio->start - src.origin(), 0.03);
        EXPECT_NEAR(out_audio->end - out_video->start, src_audio->end - src.origin(), 0.03);
    }

    // The render is refused with `text`; an output that stood there is left as it was.
    void expect_refused(const RenderVideoRequest& r, const std::string& text) {
        test::write_text_file(r.outputPath, "earlier output");
        auto rendered = render_video(r);
        ASSERT_FALSE(rendered);
        EXPECT_EQ(format_video_error(rendered.error()), "Invalid duration: " + text);
        EXPECT_EQ(test::read_text_file(r.outputPath), "earlier output");
    }

    test::TempDir temp_;
    fs::path image_ = temp_ / "cover.png";
    std::optional<std::string> previous_tmpdir_;
};

// 25 fps, a key frame every second, two B-frames.
void make_h264(const fs::path& path, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-bf", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    test::make_test_clip(path, 4, 320, 240, args);
}

TEST_F(SmartCopyRender, H264WithBFramesHardCutAndCrossfadeWithAndWithoutBridge) {
    const fs::path clip = temp_ / "clip.mp4";
    make_h264(clip);
    ASSERT_THAT(stream_field(clip, "stream=has_b_frames"), ::testing::Not(HasSubstr("0")));
    render_and_prove(request(clip, "hard.mp4", "hardcut", 2.0), 50, 25);
    render_and_prove(request(clip, "hard-bridge.mkv", "hardcut", 1.5), 50, 25);
    render_and_prove(request(clip, "fade.mkv", "crossfade", 2.0, 0.6), 50, 25);
    render_and_prove(request(clip, "fade-bridge.mp4", "crossfade", 1.3, 0.5), 50, 25);
}

// A source long enough that only its two ends are listed (its frames counted apart): the split, the
// tail's frames and the sound come out as right as from a whole listing, H.264 read straight from
// the source, HEVC through a tail file of its own; and where the ends do not suffice, as right
// from the whole listing read beside the opening.
TEST_F(SmartCopyRender, LongMp4SourcesListedAtTheirEndsRenderWhole) {
    const fs::path h264 = temp_ / "long.mp4";
    test::make_test_clip(h264, 31, 160, 120, {"-bf", "2"});
    render_and_prove(request(h264, "long-hard.mp4", "hardcut", 2.0), 50, 25);
    render_and_prove(request(h264, "long-fade-bridge.mkv", "crossfade", 1.3, 0.5), 50, 25);
    // What a phone gives: a portrait clip stored landscape, 30 fps, under a long Chinese name, with
    // a JPEG cover (full-range YUV).
    const fs::path upright = temp_ / "phone-upright.mp4";
    test::make_test_clip(upright, 31, 160, 120, {"-r", "30", "-g", "30", "-bf", "2"});
    const fs::path phone = temp_ / "二零二六年十二月十七日在杭州西湖边用手机竖着拍下的一段很长的视频片段.mp4";
    test::make_rotated_copy(upright, phone, 90);
    const fs::path jpeg = temp_ / "封面.jpg";
    test::make_test_image(jpeg, 200, 150);
    RenderVideoRequest from_phone = request(phone, "手机竖拍片段_covered.mp4", "crossfade", 2.0, 0.5);
    from_phone.imagePath = jpeg.string();
    render_and_prove(from_phone, 60, 30);
    EXPECT_EQ(stream_field(from_phone.outputPath, "stream_side_data=rotation"), stream_field(phone, "stream_side_data=rotation"));
    // A sound that ends within the head: the rest is listed whole while the opening encodes.
    const fs::path early_end = temp_ / "long-sound-ends-early.mp4";
    test::make_test_clip(early_end, 31, 160, 120, {"-af", "atrim=end=12"});
    render_and_prove(request(early_end, "long-early-end.mp4", "hardcut", 2.0), 50, 25);
    const fs::path hevc = temp_ / "long-hevc.mp4";
    test::make_test_clip(hevc, 31, 160, 120,
                         {"-c:v", "libx265", "-x265-params", "keyint=20:min-keyint=20:open-gop=0:log-level=error"});
    render_and_prove(request(hevc, "long-hevc-hard.mp4", "hardcut", 2.0), 60, 25);
}

// The render takes its key frames from the packet listing's key flags; they are the frames a
// decoding ffprobe lists when it decodes only key frames (support/frame_listing.h), in every
// container and codec it copies from.
TEST_F(SmartCopyRender, KeyFramesOfThePacketListingAreThoseTheFrameProbeLists) {
    struct Case {
        const char* file;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"bframes.mp4", {"-bf", "2"}},
        {"bframes.mkv", {"-bf", "2", "-g", "10"}},
        {"bframes.ts", {"-bf", "2", "-g", "15"}},
        {"bframes.m2ts", {"-bf", "2", "-mpegts_m2ts_mode", "1"}},
        {"hevc.mp4", {"-c:v", "libx265", "-x265-params", "keyint=20:min-keyint=20:log-level=error"}},
        {"hevc-open.mkv", {"-c:v", "libx265", "-x265-params", "keyint=20:min-keyint=20:open-gop=1:log-level=error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path clip = temp_ / c.file;
        test::make_test_clip(clip, 4, 320, 240, c.args);
        auto frames = test::probe_keyframes(clip.string());
        ASSERT_TRUE(frames) << frames.error();
        const std::vector<double> probed = test::decoded_keyframe_times(*frames);
        const std::vector<double> listed = keyframe_times(packets(clip));
        ASSERT_GE(probed.size(), 2u);
        ASSERT_EQ(listed.size(), probed.size());
        for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_NEAR(listed[i], probed[i], 0.0005) << i;
    }
}

// Long enough for the self-check to read only the files' two ends: the renders still pass it and
// prove right, and the ends give the spans, frame count and rising times of the whole listing.
TEST_F(SmartCopyRender, LongerSourcesAreCheckedByTheirEndsAlone) {
    const fs::path clip = temp_ / "long.mp4";
    test::make_test_clip(clip, 20, 160, 120, {"-bf", "2"});
    render_and_prove(request(clip, "long-hard.mp4", "hardcut", 2.0), 50, 25);
    render_and_prove(request(clip, "long-fade.mkv", "crossfade", 1.3, 0.5), 50, 25);
    render_and_prove(request(clip, "long-hard.ts", "hardcut", 1.5), 50, 25);

    const PacketListing source = packets(clip);
    const SplitPlan plan{2.0, false, 1.9995, 450, 20.0};
    const SelfCheckReading reading = self_check_reading(plan, keyframe_times(source), source);
    // MP4 keeps the picture's frame count, so its two ends suffice; Matroska and TS keep none, so
    // they are read whole.
    const std::pair<const char*, bool> outputs[] = {{"long-hard.mp4", true}, {"long-fade.mkv", false}, {"long-hard.ts", false}};
    for (const auto& [name, counted] : outputs) {
        SCOPED_TRACE(name);
        const fs::path file = temp_ / name;
        const PacketListing whole = packets(file);
        auto ends = probe_packets_at_ends(tool("ffprobe"), file.string(), reading.head_seconds, reading.tail_from,
                                          reading.gap);
        ASSERT_TRUE(ends) << format_video_error(ends.error());
        const StreamEntry* video = ends->first_stream("video");
        ASSERT_TRUE(video);
        EXPECT_EQ(video->frame_count.has_value(), counted);
        if (counted) {
            EXPECT_LT(ends->packets.size(), whole.packets.size() / 2) << "the middle was read";
            EXPECT_EQ(*video->frame_count, stream_span(whole, "video", 0.04)->packets);
        } else {
            EXPECT_EQ(ends->packets.size(), whole.packets.size());
        }
        for (const char* type : {"video", "audio"}) {
            const auto all = stream_span(whole, type, 0.04);
            const auto part = stream_span(*ends, type, 0.04);
            ASSERT_TRUE(all && part) << type;
            EXPECT_DOUBLE_EQ(part->start, all->start) << type;
            EXPECT_DOUBLE_EQ(part->end, all->end) << type;
            EXPECT_TRUE(part->dts_rising) << type;
        }
    }
}

TEST_F(SmartCopyRender, H264High10KeepsItsPixelFormat) {
    const fs::path clip = temp_ / "high10.mkv";
    make_h264(clip, {"-pix_fmt", "yuv420p10le"});
    ASSERT_THAT(stream_field(clip, "stream=profile"), HasSubstr("High 10"));
    const RenderVideoRequest r = request(clip, "high10.mp4", "hardcut", 1.0);
    render_and_prove(r, 25, 25);
    EXPECT_THAT(stream_field(r.outputPath, "stream=pix_fmt"), HasSubstr("yuv420p10le"));
}

TEST_F(SmartCopyRender, HevcMain10ClosedGopIntoMp4GetsHvc1) {
    const fs::path clip = temp_ / "hevc10.mp4";
    test::make_test_clip(clip, 4, 320, 240,
                         {"-c:v", "libx265", "-pix_fmt", "yuv420p10le",
                          "-x265-params", "keyint=25:min-keyint=25:scenecut=0:open-gop=0:log-level=error"});
    const RenderVideoRequest r = request(clip, "hevc10-out.mp4", "crossfade", 2.0, 0.5);
    render_and_prove(r, 50, 25);
    EXPECT_THAT(stream_field(r.outputPath, "stream=codec_tag_string"), HasSubstr("hvc1"));
    EXPECT_THAT(stream_field(r.outputPath, "stream=pix_fmt"), HasSubstr("yuv420p10le"));
}

TEST_F(SmartCopyRender, HevcRangeExtensionKeepsItsSampling) {
    // 4:2:2 10-bit: ffprobe calls the profile Rext.
    const fs::path clip = temp_ / "hevc422.mkv";
    test::make_test_clip(clip, 2.5, 160, 120,
                         {"-c:v", "libx265", "-pix_fmt", "yuv422p10le",
                          "-x265-params", "keyint=25:min-keyint=25:scenecut=0:open-gop=0:log-level=error"});
    ASSERT_THAT(stream_field(clip, "stream=profile"), HasSubstr("Rext"));
    const RenderVideoRequest r = request(clip, "hevc422-out.mkv", "hardcut", 1.0);
    render_and_prove(r, 25, 25);
    EXPECT_THAT(stream_field(r.outputPath, "stream=pix_fmt"), HasSubstr("yuv422p10le"));
}

// Smart copy of a source from which no copy can start after the cover: the opening is encoded
// to the end. The file shows what the full re-encode's shows when: the same pictures at the same
// times (each decoded frame's time), with the same sound at the same place.
struct UncleanSource {
    const char* name;
    const char* file;
    std::vector<std::string> args;
    const char* mode;
};

void PrintTo(const UncleanSource& source, std::ostream* out) { *out << source.name; }

class WithoutACleanKeyFrameAfterTheCover : public SmartCopyRender,
                                           public ::testing::WithParamInterface<UncleanSource> {};

TEST_P(WithoutACleanKeyFrameAfterTheCover, TheOpeningRunsToTheEndAsTheFullReencode) {
    const UncleanSource& c = GetParam();
    const fs::path clip = temp_ / c.file;
    test::make_test_clip(clip, 4, 320, 240, c.args);
    const RenderVideoRequest smart = request(clip, std::string("smart-") + c.file, c.mode, 2.0, 0.5);
    RenderVideoRequest full = request(clip, std::string("full-") + c.file, c.mode, 2.0, 0.5);
    full.renderStrategy = RenderStrategy::FullReencode;
    auto rendered = render_video(smart);
    ASSERT_TRUE(rendered) << format_video_error(rendered.error());
    auto reference = render_video(full);
    ASSERT_TRUE(reference) << format_video_error(reference.error());
    EXPECT_EQ(decode_errors(smart.outputPath), "");

    const std::vector<test::DecodedFrame> got = test::decoded_frames(smart.outputPath);
    const std::vector<test::DecodedFrame> want = test::decoded_frames(full.outputPath);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_NEAR(static_cast<double>(got.size()), 100.0, 1.0);  // a crossfade ends a frame past the picture
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i].time - got[0].time, want[i].time - want[0].time, 0.002) << i;

    const PacketListing smart_packets = packets(smart.outputPath);
    const PacketListing full_packets = packets(full.outputPath);
    const auto smart_video = stream_span(smart_packets, "video", 0.04);
    const auto full_video = stream_span(full_packets, "video", 0.04);
    const auto smart_audio = stream_span(smart_packets, "audio", 0);
    const auto full_audio = stream_span(full_packets, "audio", 0);
    ASSERT_TRUE(smart_video && full_video && smart_audio && full_audio);
    EXPECT_EQ(smart_audio->packets, full_audio->packets);
    EXPECT_NEAR(smart_audio->start - smart_video->start, full_audio->start - full_video->start, 0.002);
    EXPECT_NEAR(smart_audio->end - smart_video->start, full_audio->end - full_video->start, 0.002);
}

INSTANTIATE_TEST_SUITE_P(
    SmartCopyRender, WithoutACleanKeyFrameAfterTheCover,
    ::testing::Values(
        UncleanSource{"H.264 with one key frame", "onekey.mp4", {"-bf", "2", "-g", "1000"}, "hardcut"},
        UncleanSource{"H.264 with one key frame, crossfade", "onekey.mkv", {"-bf", "2", "-g", "1000"}, "crossfade"},
        // x265's open GOP: every key frame after the first is a CRA picture whose leading pictures
        // (the B-frame groups straddling it every 30 frames) need frames before it.
        UncleanSource{"HEVC, open GOPs throughout", "open.mp4",
                      {"-c:v", "libx265", "-x265-params", "keyint=30:min-keyint=30:scenecut=0:open-gop=1:log-level=error"},
                      "hardcut"}),
    test::NamedCase{});

// Open GOPs whose groups end right before each CRA picture (every 25 frames): none has leading
// pictures, and the copy starting there decodes whole.
TEST_F(SmartCopyRender, HevcOpenGopsWithoutLeadingPicturesAreCopiedFromTheKeyFrame) {
    const fs::path aligned = temp_ / "aligned.mkv";
    test::make_test_clip(aligned, 4, 320, 240,
                         {"-c:v", "libx265", "-x265-params", "keyint=25:min-keyint=25:scenecut=0:open-gop=1:log-level=error"});
    render_and_prove(request(aligned, "aligned-out.mkv", "hardcut", 2.0), 50, 25);
}

// The MD5 of each packet of the first video stream, in decoding order, without the parameter
// sets and access-unit delimiters (H.264 NAL types 7, 8, 9) that the join carries in the stream:
// the tail's key frames need the source's parameter sets beside the opening's, and the MPEG-TS
// between the runs adds a delimiter to every picture. What remains is the picture's own data.
std::vector<std::string> video_packet_hashes(const fs::path& file) {
    return framemd5_hashes(file, {"-c", "copy", "-bsf:v", "filter_units=remove_types=7|8|9"});
}

// The display rotation of the first video stream as a quarter turn (0 without one).
int display_turn(const fs::path& file) {
    const StreamEntry* video = packets(file).first_stream("video");
    if (video == nullptr) throw std::runtime_error("no video in " + file.string());
    return quarter_turn(video->rotation).value_or(-1);
}

// The average PSNR the psnr filter logged (1000 for identical pictures).
double psnr_from_log(const std::string& log) {
    const std::size_t at = log.rfind("average:");
    if (at == std::string::npos) throw std::runtime_error("no psnr in: " + log);
    const std::string value = log.substr(at + 8, log.find(' ', at) - at - 8);
    return value == "inf" ? 1000.0 : std::stod(value);
}

// The PSNR (RGB, dB) of the output's first picture as a player shows it (rotation applied)
// against the cover fitted upright into `width` x `height`, the source's displayed size, in the
// video's 4:2:0 sampling.
double cover_psnr(const fs::path& output, const fs::path& image, int width, int height) {
    const std::string graph = fmt::format(
        "[1:v]scale={0}:{1}:force_original_aspect_ratio=increase,crop={0}:{1},setsar=1,format=yuv420p,format=rgb24[ref];"
        "[0:v]format=rgb24,setsar=1[out];[out][ref]psnr",
        width, height);
    auto outcome = platform::run_child(tool("ffmpeg"), {"-hide_banner", "-nostdin", "-v", "info", "-i", output.string(),
                                                        "-i", image.string(), "-filter_complex", graph, "-frames:v", "1",
                                                        "-f", "null", "-"});
    if (!outcome || !outcome->succeeded())
        throw std::runtime_error("psnr failed: " + (outcome ? outcome->standard_error : std::string()));
    return psnr_from_log(outcome->standard_error);
}

// The PSNR (RGB, dB) of the first `frames` pictures of two files as a player shows them (rotation
// applied).
double pictures_psnr(const fs::path& file, const fs::path& reference, int frames) {
    auto outcome = platform::run_child(
        tool("ffmpeg"), {"-hide_banner", "-nostdin", "-v", "info", "-i", file.string(), "-i", reference.string(),
                         "-filter_complex", "[0:v]format=rgb24,setsar=1[a];[1:v]format=rgb24,setsar=1[b];[a][b]psnr",
                         "-frames:v", std::to_string(frames), "-f", "null", "-"});
    if (!outcome || !outcome->succeeded())
        throw std::runtime_error("psnr failed: " + (outcome ? outcome->standard_error : std::string()));
    return psnr_from_log(outcome->standard_error);
}

// A phone's portrait clip: stored 320x180 (landscape), shown 180x320 by its display rotation, from
// an MP4 or a Matroska file, by a hard cut or a crossfade, into MP4 and Matroska. Smart copy keeps
// the stored orientation: the cover shows upright once the rotation is applied, every picture
// after the opening is the source's own (same packets, same decoded pixels), and the output
// carries the source's rotation. One test per turn, source and mode, so that they run side by side.
struct PhoneClip {
    int turn;
    const char* container;
    const char* mode;
};

void PrintTo(const PhoneClip& clip, std::ostream* out) {
    *out << fmt::format("{} degrees, {} source, {}", clip.turn, clip.container, clip.mode);
}

class RotatedPhoneClip : public SmartCopyRender, public ::testing::WithParamInterface<PhoneClip> {};

TEST_P(RotatedPhoneClip, PlaysUprightWithTheTailCopied) {
    const auto [turn, container, mode] = GetParam();
    const bool matroska_keeps_rotation = test::test_ffmpeg_major_version() >= 7;
    // FFmpeg 5.1 reads a Matroska file's rotation but cannot write one.
    if (std::string(container) == "mkv" && !matroska_keeps_rotation)
        GTEST_SKIP() << "FFmpeg 5.1 cannot make a rotated Matroska source";
    // A photo-like JPEG cover (smooth, full-range YUV), landscape: the portrait fit crops and
    // enlarges it.
    const fs::path cover = temp_ / "cover.jpg";
    test::make_from_sources({"-f", "lavfi", "-i", "testsrc2=size=200x150:rate=1,gblur=sigma=2", "-frames:v", "1",
                             "-q:v", "2", cover.string()});
    const fs::path plain = temp_ / "stored.mp4";
    make_h264(plain, {"-s", "320x180"});
    const fs::path rotated = temp_ / fmt::format("phone{}.{}", turn, container);
    test::make_rotated_copy(plain, rotated, turn);
    ASSERT_EQ(display_turn(rotated), turn);
    const int width = turn == 180 ? 320 : 180;
    const int height = turn == 180 ? 180 : 320;

    // The same cover over an upright clip of the displayed size: what the rotated one must show.
    fs::path upright = plain;
    if (turn != 180) {
        upright = temp_ / "upright.mp4";
        make_h264(upright, {"-s", fmt::format("{}x{}", width, height)});
    }
    RenderVideoRequest upright_request = request(upright, "upright-out.mp4", "hardcut", 2.0);
    upright_request.imagePath = cover.string();
    const VideoResult<std::string> upright_render = render_video(upright_request);
    ASSERT_TRUE(upright_render) << format_video_error(upright_render.error());

    for (const char* output : {"mp4", "mkv"}) {
        SCOPED_TRACE(fmt::format("{} degrees, {} source, {}, {} output", turn, container, mode, output));
        RenderVideoRequest r = request(rotated, fmt::format("phone{}-{}-{}.{}", turn, container, mode, output), mode, 2.0, 0.6);
        r.imagePath = cover.string();
        if (std::string(output) == "mkv" && !matroska_keeps_rotation) {
            expect_refused(r, rotation_not_kept_text(turn, r.outputPath));
            continue;
        }
        render_and_prove(r, 50, 25);
        EXPECT_EQ(display_turn(r.outputPath), turn);
        // The cover as the player shows it, against the image fitted upright (measured 39.6 dB for
        // a quarter turn, 44 for a half turn, on FFmpeg 5.1 and 7.1).
        EXPECT_GE(cover_psnr(r.outputPath, cover, width, height), 35.0);
        // The cover's pictures (those before the fade's start at 1.4 s) as the upright clip's
        // opening shows them: two encodings of one picture meet at about 44 dB, a cover turned
        // the wrong way or in other colours far lower.
        EXPECT_GE(pictures_psnr(r.outputPath, *upright_render, 35), 40.0);
        // Past the split the packets are the source's, byte for byte (their picture data).
        const std::vector<std::string> src = video_packet_hashes(rotated);
        const std::vector<std::string> out = video_packet_hashes(r.outputPath);
        ASSERT_EQ(src.size(), 100u);
        ASSERT_GE(out.size(), 50u);
        EXPECT_TRUE(std::equal(src.end() - 50, src.end(), out.end() - 50)) << "the copied packets differ";
    }
}

INSTANTIATE_TEST_SUITE_P(SmartCopyRender, RotatedPhoneClip,
                         ::testing::Values(PhoneClip{90, "mp4", "hardcut"}, PhoneClip{90, "mp4", "crossfade"},
                                           PhoneClip{90, "mkv", "hardcut"}, PhoneClip{90, "mkv", "crossfade"},
                                           PhoneClip{270, "mp4", "hardcut"}, PhoneClip{270, "mp4", "crossfade"},
                                           PhoneClip{270, "mkv", "hardcut"}, PhoneClip{270, "mkv", "crossfade"},
                                           PhoneClip{180, "mp4", "hardcut"}, PhoneClip{180, "mp4", "crossfade"},
                                           PhoneClip{180, "mkv", "hardcut"}, PhoneClip{180, "mkv", "crossfade"}),
                         [](const ::testing::TestParamInfo<PhoneClip>& info) {
                             return test::case_name(fmt::format("turn {} from {} by {}", info.param.turn,
                                                                info.param.container, info.param.mode));
                         });

TEST_F(SmartCopyRender, SourceStartingAtOneAndAHalfSeconds) {
    const fs::path plain = temp_ / "plain.mp4";
    make_h264(plain);
    const fs::path offset = temp_ / "offset.mkv";
    test::run_test_ffmpeg({"-i", plain.string(), "-map", "0", "-c", "copy", "-output_ts_offset", "1.5", offset.string()});
    ASSERT_THAT(stream_field(offset, "stream=start_time"), HasSubstr("1.5"));
    // The key frame at stream time 3.5 lies 2.0 s into the file (audio priming moves the file's
    // start a little earlier, so the split is a hair after 2.0 and the tail begins at frame 50).
    render_and_prove(request(offset, "offset.mp4", "hardcut", 2.0), 50, 25);
}

TEST_F(SmartCopyRender, CrossfadeIntoVideoThatStartsAfterTheFadeIsRefused) {
    // The sound starts at 0, the picture only at 1.8 s: a fade from 1.5 s has no picture to fade
    // into for its first frames (FFmpeg's crossfade then waits for frames that never come).
    const fs::path clip = temp_ / "late.mkv";
    test::run_test_ffmpeg({"-itsoffset", "1.8", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi",
                           "-i", "sine=frequency=440:sample_rate=48000", "-t", "4", "-map", "0:v", "-map", "1:a",
                           "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac", clip.string()});
    const PacketListing listing = packets(clip);
    const double first_picture = stream_span(listing, "video", 0.04)->start - listing.origin();
    ASSERT_NEAR(first_picture, 1.8, 0.03);  // the sound's priming moves the file's start a little earlier
    expect_refused(request(clip, "late-out.mp4", "crossfade", 2.0, 0.5), late_picture_text(1.5, first_picture));
    // A hard cut needs no picture before the cover's end.
    render_and_prove(request(clip, "late-cut.mp4", "hardcut", 2.3), 25, 25, false);
}

TEST_F(SmartCopyRender, VariableFrameRateSource) {
    // 25 fps for two seconds, then 12.5 fps; key frames at 0, 1, 2 and 3 s.
    const fs::path clip = temp_ / "vfr.mkv";
    test::run_test_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=48000", "-t", "4", "-map", "0:v", "-map", "1:a", "-vf",
                           "select='lt(t\\,2)+not(mod(n\\,2))'", "-fps_mode", "vfr", "-c:v", "libx264", "-preset",
                           "ultrafast", "-bf", "2", "-force_key_frames", "expr:gte(t,n_forced)", "-c:a", "aac",
                           clip.string()});
    const std::size_t frames = frame_hashes(clip).size();
    ASSERT_EQ(frames, 75u);  // 50 + 25: the rate really changes
    // The key frame after 3 s is at 3.04 + 0.021 (frame 63): a bridge at 25 fps reaches it.
    render_and_prove(request(clip, "vfr.mp4", "hardcut", 3.0), 63, 25, false);
}

// Sync measured on the rendered file: each copied picture shows as far from the sound's bursts
// as it does in the source, within half a frame (the opening holds whole frames, so a key frame
// between two of them is reached to the nearest).
struct TransportStream {
    const char* name;
    const char* file;
    std::vector<std::string> muxer;
    double sound_delay;
    double cover;
    std::size_t key_frame;  // the source's picture the copy starts with
};

void PrintTo(const TransportStream& stream, std::ostream* out) { *out << stream.name; }

class TransportStreamsRenderInSync : public SmartCopyRender, public ::testing::WithParamInterface<TransportStream> {};

TEST_P(TransportStreamsRenderInSync, WhicheverStreamStartsFirst) {
    // FFmpeg counts a run that reads a transport stream's picture alone from the picture's start:
    // cut times counted from the container's start (the sound's) land after the key frame.
    const TransportStream& c = GetParam();
    const fs::path clip = temp_ / c.file;
    test::make_sync_clip(clip, {.seconds = 6, .fps = 30, .gop = 30, .sound_delay = c.sound_delay}, c.muxer);
    const RenderVideoRequest r = request(clip, std::string(c.file) + ".mp4", "hardcut", c.cover);
    auto rendered = render_video(r);
    ASSERT_TRUE(rendered) << format_video_error(rendered.error());
    EXPECT_EQ(decode_errors(r.outputPath), "");
    const test::SyncMeasure sync = test::measure_sync(clip, r.outputPath);
    EXPECT_EQ(sync.first_copied, c.key_frame);
    EXPECT_LE(sync.worst_error, 0.5 / 30 + 0.001);
}

INSTANTIATE_TEST_SUITE_P(
    SmartCopyRender, TransportStreamsRenderInSync,
    ::testing::Values(
        // The sound leads by the AAC encoder's priming alone (21 ms).
        TransportStream{"MPEG-TS, sound first by its priming", "primed.ts", {}, 0.0, 2.0, 60},
        TransportStream{"M2TS with B-frames, sound 0.5 s first, bridge to the key frame", "early.m2ts",
                        {"-mpegts_m2ts_mode", "1", "-bf", "2"}, -0.5, 2.0, 60},
        TransportStream{"MPEG-TS, sound 0.5 s first, key frame within a frame of the cover", "early.ts", {}, -0.5, 2.5,
                        60},
        // The final mux reads the source for its sound alone, which FFmpeg would then count from.
        TransportStream{"MPEG-TS, sound 0.09 s after the picture", "late.ts", {}, 0.09, 2.0, 60},
        TransportStream{"M2TS, sound 0.5 s after the picture", "late.m2ts", {"-mpegts_m2ts_mode", "1"}, 0.5, 2.0, 60}),
    test::NamedCase{});

TEST_F(SmartCopyRender, OpeningReachesTheKeyFrameWhenTheCoverFallsBetweenFrames) {
    // 30 fps, key frames every 2 s: a cover of 1.98 s ends 0.6 frame before the key frame at 2.0 s,
    // close enough to need no bridge; the opening must still last 60 frames, not 59.
    const fs::path clip = temp_ / "gop60.mp4";
    test::make_sync_clip(clip, {.seconds = 8, .fps = 30, .gop = 60});
    for (const char* mode : {"hardcut", "crossfade"}) {
        SCOPED_TRACE(mode);
        const RenderVideoRequest r = request(clip, std::string(mode) + ".mp4", mode, 1.98, 0.5);
        auto rendered = render_video(r);
        ASSERT_TRUE(rendered) << format_video_error(rendered.error());
        const test::SyncMeasure sync = test::measure_sync(clip, r.outputPath);
        EXPECT_EQ(sync.opening_frames, 60u);
        EXPECT_EQ(sync.first_copied, 60u);
        EXPECT_EQ(sync.output_frames, 240u);
        EXPECT_LE(sync.worst_error, 0.25 / 30);
    }
}

// Matroska starts an AAC sound's priming at 0 and the picture 21 ms later, on millisecond times.
// The copied tail keeps its own timing against the sound, and the output has the source's pictures.
struct LatePictureOutput {
    const char* name;
    const char* output;
    const char* mode;
};

void PrintTo(const LatePictureOutput& output, std::ostream* out) { *out << output.name; }

class MatroskaPictureStartingLate : public SmartCopyRender,
                                    public ::testing::WithParamInterface<LatePictureOutput> {};

TEST_P(MatroskaPictureStartingLate, KeepsItsFrameCountAndSync) {
    const LatePictureOutput& c = GetParam();
    const fs::path clip = temp_ / "late-picture.mkv";
    test::make_sync_clip(clip, {.seconds = 6, .fps = 30, .gop = 30});
    const PacketListing listing = packets(clip);
    ASSERT_NEAR(stream_span(listing, "video", 1.0 / 30)->start - listing.origin(), 0.021, 0.0005);
    const std::size_t source_frames = test::decoded_frames(clip).size();
    ASSERT_EQ(source_frames, 180u);

    const RenderVideoRequest r = request(clip, c.output, c.mode, 2.0, 0.5);
    auto rendered = render_video(r);
    ASSERT_TRUE(rendered) << format_video_error(rendered.error());
    EXPECT_EQ(decode_errors(r.outputPath), "");
    const test::SyncMeasure sync = test::measure_sync(clip, r.outputPath);
    EXPECT_EQ(sync.output_frames, source_frames);
    EXPECT_EQ(sync.first_copied + sync.copied_frames, source_frames);
    EXPECT_EQ(sync.opening_frames, sync.first_copied);
    EXPECT_LE(sync.worst_error, 0.001);
}

INSTANTIATE_TEST_SUITE_P(SmartCopyRender, MatroskaPictureStartingLate,
                         ::testing::Values(LatePictureOutput{"hard cut into MP4", "late.mp4", "hardcut"},
                                           LatePictureOutput{"crossfade into MP4", "late-fade.mp4", "crossfade"},
                                           LatePictureOutput{"hard cut into MKV", "late.mkv", "hardcut"}),
                         test::NamedCase{});

TEST_F(SmartCopyRender, SourceWithoutSoundGivesAVideoOnlyFile) {
    const fs::path clip = temp_ / "silent.mp4";
    test::make_test_clip(clip, 3, 160, 120, {"-an"});
    const RenderVideoRequest r = request(clip, "silent-out.mp4", "crossfade", 2.0, 0.5);
    auto rendered = render_video(r);
    ASSERT_TRUE(rendered) << format_video_error(rendered.error());
    EXPECT_EQ(decode_errors(r.outputPath), "");
    const PacketListing got = packets(r.outputPath);
    EXPECT_FALSE(stream_span(got, "audio", 0));
    EXPECT_NEAR(stream_span(got, "video", 0.04)->duration(), 3.0, 0.04 + 0.002);
}

TEST_F(SmartCopyRender, AacAudioStrategyReencodesTheSound) {
    // A source whose sound is FLAC: only a real re-encode gives the output AAC sound.
    const fs::path clip = temp_ / "clip.mkv";
    make_h264(clip, {"-c:a", "flac"});
    ASSERT_EQ(audio_codec(clip), "flac\n");
    RenderVideoRequest r = request(clip, "aac.mkv", "hardcut", 2.0);
    r.audioStrategy = read_audio_strategy("aac");
    render_and_prove(r, 50, 25);
    EXPECT_EQ(audio_codec(r.outputPath), "aac\n");
}

TEST_F(SmartCopyRender, RefusesUnknownModesAndOtherCodecsBeforeAnyWorkingFolder) {
    const fs::path vp9 = temp_ / "clip.webm";
    test::make_test_clip(vp9, 1.0, 64, 48, {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus"});
    // The duration check comes before the mode's, and the mode's before the codec probe.
    RenderVideoRequest too_long = request(vp9, "a.mp4", "fade", 5.0);
    auto rendered = render_video(too_long);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(format_video_error(rendered.error()), "Invalid duration: cover_duration must be less than video duration");
    expect_refused(request(vp9, "b.mp4", "fade", 0.5), "smart_copy 仅支持 hardcut 或 crossfade");
    expect_refused(request(vp9, "c.mp4", "hardcut", 0.5), "smart_copy 当前仅支持 H.264/HEVC 源视频，检测到: vp9");

    // The cover's check runs beside the source's reading, but its failure counts after the
    // codec's refusal, and before any work on a source that can be copied.
    test::write_text_file(temp_ / "broken.png", "not a picture");
    RenderVideoRequest broken_cover = request(vp9, "d.mp4", "hardcut", 0.5);
    broken_cover.imagePath = (temp_ / "broken.png").string();
    expect_refused(broken_cover, "smart_copy 当前仅支持 H.264/HEVC 源视频，检测到: vp9");
    const fs::path h264 = temp_ / "clip.mp4";
    make_h264(h264);
    broken_cover.videoPath = h264.string();
    test::write_text_file(broken_cover.outputPath, "earlier output");
    const auto rendered_broken = render_video(broken_cover);
    ASSERT_FALSE(rendered_broken);
    EXPECT_EQ(rendered_broken.error().kind, VideoErrorKind::FfmpegFailed);
    EXPECT_THAT(format_video_error(rendered_broken.error()), HasSubstr("broken.png"));
    EXPECT_EQ(test::read_text_file(broken_cover.outputPath), "earlier output");
}

// Tools that note each call as it ends; the opening waits (up to 10 s each) for the work meant to
// run beside it (the tail's copy, the count of the picture's packets; the start of the
// self-check's reading, the ffprobe run given an output) and notes whether it saw each, and the
// final run notes its start too.
void write_noting_tools(const fs::path& folder) {
    fs::create_directories(folder);
    const std::string ffmpeg = fmt::format(R"sh(#!/bin/sh
PATH=/usr/bin:/bin  # the render runs with only this folder on PATH
log="$0.calls"
beside="$(dirname "$0")/beside-done"
check="$(dirname "$0")/check-began"
case "$*" in
  *-filter_complex*) role=opening ;;
  *tail.ts) role=tail ;;
  *concat*) role=mux ;;
  *) role=other ;;
esac
wait_for() {{
  i=0
  while [ ! -e "$1" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ -e "$1" ] && echo "$role saw $(basename "$1")" >> "$log"
}}
[ $role = opening ] && wait_for "$beside" && wait_for "$check"
[ $role = mux ] && echo "mux began" >> "$log"
'{}' "$@"
status=$?
[ $role = tail ] && touch "$beside"
echo "$role $*" >> "$log"
exit $status
)sh",
                                           tool("ffmpeg"));
    const std::string ffprobe = fmt::format(R"sh(#!/bin/sh
PATH=/usr/bin:/bin
case "$1" in -o) touch "$(dirname "$0")/check-began" ;; esac
'{}' "$@"
status=$?
case "$*" in *-count_packets*) touch "$(dirname "$0")/beside-done" ;; esac
echo "$*" >> "$0.calls"
exit $status
)sh",
                                            tool("ffprobe"));
    test::write_text_file(folder / "ffmpeg", ffmpeg);
    test::write_text_file(folder / "ffprobe", ffprobe);
    fs::permissions(folder / "ffmpeg", fs::perms::owner_all);
    fs::permissions(folder / "ffprobe", fs::perms::owner_all);
}

std::vector<std::string> noted_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream text(fs::exists(file) ? test::read_text_file(file) : "");
    for (std::string line; std::getline(text, line);)
        if (line != "-version") lines.push_back(line);
    return lines;
}

struct NotedRender {
    std::vector<std::string> source_probes;  // the ffprobe calls that name the source
    std::vector<std::string> runs;           // the ffmpeg calls, and what the opening saw
    std::vector<std::string> roles;          // the ffmpeg calls' roles, in order of their ends

    // Whether the final run had started before the opening ended.
    bool final_run_began_during_the_opening() const {
        const auto began = std::find(runs.begin(), runs.end(), "mux began");
        const auto opening = std::find_if(runs.begin(), runs.end(),
                                          [](const std::string& run) { return run.rfind("opening -", 0) == 0; });
        return began != runs.end() && opening != runs.end() && began < opening;
    }
};

NotedRender noted_render(const fs::path& temp, const RenderVideoRequest& r) {
    const fs::path tools = temp / "tools";
    fs::remove_all(tools);
    write_noting_tools(tools);
    {
        const test::ScopedEnv path("PATH", tools.string());
        const auto rendered = render_video(r);
        EXPECT_TRUE(rendered) << format_video_error(rendered.error());
    }
    EXPECT_EQ(decode_errors(r.outputPath), "");
    NotedRender noted;
    for (const std::string& call : noted_lines(tools / "ffprobe.calls"))
        if (call.find(r.videoPath) != std::string::npos) noted.source_probes.push_back(call);
    noted.runs = noted_lines(tools / "ffmpeg.calls");
    for (const std::string& run : noted.runs)
        if (run.find(" saw ") == std::string::npos && run != "other -version" && run != "mux began")
            noted.roles.push_back(run.substr(0, run.find(' ')));
    return noted;
}

TEST_F(SmartCopyRender, AShortSourceIsListedOnceAndItsTailCopiedWhileTheOpeningEncodes) {
    // Matroska: the tail is copied into a file of its own, beside the opening.
    const fs::path clip = temp_ / "clip.mkv";
    make_h264(clip);
    const NotedRender noted = noted_render(temp_.path(), request(clip, "noted.mp4", "crossfade", 2.0));
    EXPECT_EQ(noted.source_probes.size(), 1u) << ::testing::PrintToString(noted.source_probes);
    EXPECT_THAT(noted.runs, ::testing::Contains("opening saw beside-done"));
    // The cover's check, the tail, the opening, and the join with the sound: no other copy. The
    // join starts while the opening encodes and waits there for its list; so does the
    // self-check's reading, for the result.
    EXPECT_EQ(noted.roles, (std::vector<std::string>{"other", "tail", "opening", "mux"}))
        << ::testing::PrintToString(noted.runs);
    EXPECT_TRUE(noted.final_run_began_during_the_opening()) << ::testing::PrintToString(noted.runs);
    EXPECT_THAT(noted.runs, ::testing::Contains("opening saw check-began"));
}

TEST_F(SmartCopyRender, ALongMp4SourceIsListedAtItsEndsAndItsPictureCopiedOnceInTheFinalRun) {
    const fs::path clip = temp_ / "long clip.mp4";
    test::make_test_clip(clip, 31, 160, 120, {"-bf", "2"});
    const NotedRender noted = noted_render(temp_.path(), request(clip, "noted.mp4", "crossfade", 2.0));
    // The head (the cover and the seconds after it), the last seconds, and the count of the
    // picture's packets: no listing of every packet.
    ASSERT_EQ(noted.source_probes.size(), 3u) << ::testing::PrintToString(noted.source_probes);
    EXPECT_THAT(noted.source_probes[0], HasSubstr("-read_intervals %+14.000000 "));
    EXPECT_THAT(noted.source_probes[1], HasSubstr("%+1000000000 -show_entries packet="));
    EXPECT_THAT(noted.source_probes[2], HasSubstr("-count_packets"));
    // The count runs while the opening encodes, and the final run reads the source's picture
    // itself: the cover's check, the opening and the join with the sound.
    EXPECT_THAT(noted.runs, ::testing::Contains("opening saw beside-done"));
    EXPECT_EQ(noted.roles, (std::vector<std::string>{"other", "opening", "mux"})) << ::testing::PrintToString(noted.runs);
    EXPECT_TRUE(noted.final_run_began_during_the_opening()) << ::testing::PrintToString(noted.runs);
    EXPECT_THAT(noted.runs, ::testing::Contains("opening saw check-began"));
}

TEST_F(SmartCopyRender, FailedRunLeavesNoWorkingFolderAndKeepsTheOutput) {
    // A folder in place of the image passes the existence test and fails the opening's run.
    // (An unreadable file would not do: FFmpeg loops over a still image it cannot decode forever.)
    const fs::path clip = temp_ / "clip.mp4";
    make_h264(clip);
    RenderVideoRequest r = request(clip, "failed.mp4", "hardcut", 2.0);
    fs::create_directory(temp_ / "folder.png");
    r.imagePath = (temp_ / "folder.png").string();
    test::write_text_file(r.outputPath, "earlier output");
    auto rendered = render_video(r);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error().kind, VideoErrorKind::FfmpegFailed);
    EXPECT_EQ(test::read_text_file(r.outputPath), "earlier output");
}

TEST(SmartCopyTempDir, NamedAfterProcessAndTime) {
    const std::string a = smart_copy_temp_dir();
    const std::string b = smart_copy_temp_dir();
    EXPECT_THAT(a, HasSubstr(fmt::format("/orvane-smart-copy-{}-", ::getpid())));
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orvane::video
