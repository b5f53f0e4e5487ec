#include "video/video_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/media_fixtures.h"
#include "video/tool_choice.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using orvane::test::TempDir;

std::string shown(const VideoResult<VideoMetadata>& result) {
    return result ? "(probed)" : format_video_error(result.error());
}

// --- reading ffprobe's answer ---------------------------------------------------------------

std::string answer(const std::string& streams, const std::string& format = R"({"duration":"10.0"})") {
    return R"({"programs":[],"streams":[)" + streams + R"(],"format":)" + format + "}";
}

TEST(ReadVideoMetadata, FirstVideoStreamAndItsFields) {
    auto result = read_video_metadata(
        answer(R"({"codec_type":"audio"},{"codec_type":"video","width":640,"height":360,"r_frame_rate":"24000/1001"},)"
               R"({"codec_type":"video","width":3840,"height":2160,"r_frame_rate":"60/1"})"),
        "/v.mp4");
    ASSERT_TRUE(result) << shown(result);
    EXPECT_EQ(result->width, 640u);
    EXPECT_EQ(result->height, 360u);
    EXPECT_DOUBLE_EQ(result->fps, 23.976023976023978);
    EXPECT_EQ(result->fps, 24000.0 / 1001.0);
    EXPECT_EQ(result->duration, 10.0);
}

// The duration is where the picture ends, counted from the container's start, where that comes
// before the container's end: the stream's start plus its length, or a Matroska track's end tag.
TEST(ReadVideoMetadata, DurationEndsWithThePictureWhereTheSoundRunsLonger) {
    const std::string video = R"({"codec_type":"video","width":2,"height":2)";
    struct Case {
        const char* name;
        std::string output;
        double duration;
    };
    const Case cases[] = {
        {"the stream's length", answer(video + R"(,"duration":"5.000000"},{"codec_type":"audio"})"), 5.0},
        {"a picture starting late", answer(video + R"(,"start_time":"1.800000","duration":"2.200000"})",
                                           R"({"duration":"10.0","start_time":"0.000000"})"),
         4.0},
        {"a container starting late", answer(video + R"(,"start_time":"1.521000","duration":"4.000000"})",
                                             R"({"duration":"10.0","start_time":"1.500000"})"),
         4.021},
        {"a longer picture than the container says", answer(video + R"(,"duration":"12.0"})"), 10.0},
        {"no length of its own", answer(video + "}"), 10.0},
        {"a length that is no number", answer(video + R"(,"duration":"N/A"})"), 10.0},
        {"Matroska's track end", answer(video + R"(,"tags":{"DURATION":"00:00:05.021000000"}})",
                                        R"({"duration":"10.0","start_time":"0.000000"})"),
         5.021},
        {"Matroska's track end past an hour", answer(video + R"(,"tags":{"DURATION":"01:02:03.500000000"}})",
                                                     R"({"duration":"7200.0"})"),
         3723.5},
        {"a track end tag that is no time", answer(video + R"(,"tags":{"DURATION":"5.0"}})"), 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = read_video_metadata(c.output, "/v.mkv");
        ASSERT_TRUE(result) << shown(result);
        EXPECT_NEAR(result->duration, c.duration, 1e-9);
    }
}

TEST(ReadVideoMetadata, SoundCodecsInOrderAndTheDisplayRotation) {
    auto result = read_video_metadata(
        answer(R"({"codec_type":"audio","codec_name":"pcm_s16le"},)"
               R"({"codec_type":"video","codec_name":"h264","width":2,"height":4,"side_data_list":[{"rotation":-90}]},)"
               R"({"codec_type":"audio"},{"codec_type":"subtitle","codec_name":"mov_text"})"),
        "/v.mov");
    ASSERT_TRUE(result) << shown(result);
    EXPECT_EQ(result->audio_codecs, (std::vector<std::string>{"pcm_s16le", ""}));
    EXPECT_EQ(result->rotation, -90.0);
    EXPECT_EQ(result->width, 4u);
}

TEST(ReadVideoMetadata, Failures) {
    struct Case {
        std::string output;
        std::string shown;
    };
    const Case cases[] = {
        {answer(""), "Video has no video stream: /in put.mp4"},
        {answer(R"({"codec_type":"audio"},{"codec_type":"Video","width":1,"height":1})"),
         "Video has no video stream: /in put.mp4"},
        {answer(R"({"width":1,"height":1})"), "Video has no video stream: /in put.mp4"},
        {answer(R"({"codec_type":"video","height":2},{"codec_type":"video","width":1,"height":1})"),
         "Invalid duration: missing video width"},
        {answer(R"({"codec_type":"video","width":2})"), "Invalid duration: missing video height"},
        {answer(R"({"codec_type":"video","width":2,"height":2,"r_frame_rate":"abc/1"})"),
         "Invalid duration: invalid float literal"},
        {answer(R"({"codec_type":"video","width":2,"height":2,"r_frame_rate":"/1"})"),
         "Invalid duration: cannot parse float from empty string"},
        {answer(R"({"codec_type":"video","width":2,"height":2})", "{}"), "Invalid duration: missing format duration"},
        {answer(R"({"codec_type":"video","width":2,"height":2})", R"({"duration":null})"),
         "Invalid duration: missing format duration"},
        {answer(R"({"codec_type":"video","width":2,"height":2})", R"({"duration":"N/A"})"),
         "Invalid duration: invalid float literal"},
        {answer(R"({"codec_type":"video","width":2,"height":2})", R"({"duration":""})"),
         "Invalid duration: cannot parse float from empty string"},
        {answer(R"({"codec_type":"video","width":2,"height":2})", R"({"duration":" 1.0"})"),
         "Invalid duration: invalid float literal"},
        {answer(R"({"codec_type":"video","width":2,"height":2})", R"({"duration":"0.000000"})"),
         "Invalid duration: invalid format duration: 0.000000"},
        {answer(R"({"codec_type":"video","width":2,"height":2})", R"({"duration":"-0"})"),
         "Invalid duration: invalid format duration: -0"},
        {answer(R"({"codec_type":"video","width":2,"height":2})", R"({"duration":"-1"})"),
         "Invalid duration: invalid format duration: -1"},
        {answer(R"({"codec_type":"video","width":2,"height":2})", R"({"duration":"inf"})"),
         "Invalid duration: invalid format duration: inf"},
        {answer(R"({"codec_type":"video","width":2,"height":2})", R"({"duration":"NaN"})"),
         "Invalid duration: invalid format duration: NaN"},
        {answer(R"({"codec_type":"video","width":2,"height":2})") + "x", "JSON parse error: trailing characters at line 1 column 101"},
        {R"({"streams":[]})", "JSON parse error: missing field `format` at line 1 column 14"},
        {"", "JSON parse error: EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(read_video_metadata(c.output, "/in put.mp4")), c.shown) << c.output;

    auto tiny = read_video_metadata(answer(R"({"codec_type":"video","width":2,"height":2})", R"({"duration":"5e-324"})"), "/v");
    ASSERT_TRUE(tiny) << shown(tiny);
    EXPECT_GT(tiny->duration, 0.0);
    auto line_end = read_video_metadata(answer(R"({"codec_type":"video","width":2,"height":2})") + "\r\n", "/v");
    EXPECT_TRUE(line_end) << shown(line_end);
}

TEST(ReadVideoMetadata, QuarterTurnedSourcesReportTheDisplayedSize) {
    struct Case {
        std::string side_data;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {R"("side_data_list":[{"rotation":90}])", 1080, 1920},
        {R"("side_data_list":[{"rotation":-90}])", 1080, 1920},
        {R"("side_data_list":[{"rotation":270}])", 1080, 1920},
        {R"("side_data_list":[{"rotation":-90.0}])", 1080, 1920},
        {R"("side_data_list":[{"rotation":180}])", 1920, 1080},
        {R"("side_data_list":[{"rotation":0}])", 1920, 1080},
        {R"("side_data_list":[{}])", 1920, 1080},
        {R"("side_data_list":[])", 1920, 1080},
        {R"("side_data_list":null)", 1920, 1080},
    };
    for (const auto& c : cases) {
        auto result = read_video_metadata(
            answer(R"({"codec_type":"video","width":1920,"height":1080,"r_frame_rate":"30/1",)" + c.side_data + "}"), "/v");
        ASSERT_TRUE(result) << shown(result);
        EXPECT_EQ(result->width, c.width) << c.side_data;
        EXPECT_EQ(result->height, c.height) << c.side_data;
    }
}

// The field first shown decides: FFmpeg's two-letter names give the stored order first ("tb":
// the top field stored first, the bottom one shown first).
TEST(ReadVideoMetadata, FieldOrderByTheFieldShownFirst) {
    const struct {
        std::string entry;
        FieldOrder fields;
    } cases[] = {
        {R"(,"field_order":"tt")", FieldOrder::TopFirst},      {R"(,"field_order":"bt")", FieldOrder::TopFirst},
        {R"(,"field_order":"bb")", FieldOrder::BottomFirst},   {R"(,"field_order":"tb")", FieldOrder::BottomFirst},
        {R"(,"field_order":"progressive")", FieldOrder::Progressive},
        {R"(,"field_order":"unknown")", FieldOrder::Progressive}, {"", FieldOrder::Progressive},
    };
    for (const auto& c : cases) {
        auto result = read_video_metadata(
            answer(R"({"codec_type":"video","width":1920,"height":1080,"r_frame_rate":"25/1")" + c.entry + "}"), "/v");
        ASSERT_TRUE(result) << shown(result);
        EXPECT_EQ(result->fields, c.fields) << c.entry;
    }
}

TEST(ParseFrameRate, Table) {
    struct Case {
        std::string text;
        double fps;
    };
    const Case cases[] = {
        {"", 30.0},       {"0/0", 30.0},   {"25", 30.0},        {"1/0", 30.0},
        {"1/-0", 30.0},   {"30/1/2", 30.0}, {"50/2", 25.0},      {"24000/1001", 23.976023976023978},
        {"30000/1001", 29.97002997002997}, {"0/1", 0.0},         {"25/1", 25.0},
        {"-25/1", -25.0}, {"1e1/2", 5.0},  {"inf/1", std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        auto fps = parse_frame_rate(c.text);
        ASSERT_TRUE(fps) << c.text;
        EXPECT_EQ(*fps, c.fps) << c.text;
    }
    auto nan = parse_frame_rate("1/nan");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
    // Frame rates that are not numbers fail with the number reader's texts.
    for (const auto& [text, message] : {std::pair{"abc/1", "invalid float literal"}, std::pair{"/1", "cannot parse float from empty string"},
                                        std::pair{" 25/1", "invalid float literal"}, std::pair{"25/x", "invalid float literal"},
                                        std::pair{"30/", "cannot parse float from empty string"}}) {
        auto fps = parse_frame_rate(text);
        ASSERT_FALSE(fps) << text;
        EXPECT_EQ(format_video_error(fps.error()), std::string("Invalid duration: ") + message) << text;
    }
}

TEST(VideoMetadataJson, CompactObjectInFieldOrder) {
    EXPECT_EQ(serialize_video_metadata({1920, 1080, 30000.0 / 1001.0, 12.5}).dump(),
              R"({"width":1920,"height":1080,"fps":29.97002997002997,"duration":12.5})");
    EXPECT_EQ(serialize_video_metadata({4294967295u, 0, 30.0, 0.1}).dump(),
              R"({"width":4294967295,"height":0,"fps":30.0,"duration":0.1})");
    EXPECT_EQ(serialize_video_metadata({2, 2, std::numeric_limits<double>::quiet_NaN(), 1.0}).dump(),
              R"({"width":2,"height":2,"fps":null,"duration":1.0})");
    EXPECT_EQ(serialize_video_metadata({2, 2, -std::numeric_limits<double>::infinity(), 1.0}).dump(),
              R"({"width":2,"height":2,"fps":null,"duration":1.0})");
}

TEST(VideoProbeArguments, NineArguments) {
    EXPECT_EQ(video_probe_arguments("/in/a b.mp4"),
              (std::vector<std::string>{"-v", "error", "-show_entries",
                                        "stream=codec_type,codec_name,width,height,r_frame_rate,start_time,"
                                        "duration,color_range,color_space,color_transfer,color_primaries,field_order:"
                                        "stream_side_data=rotation:stream_tags=DURATION",
                                        "-show_entries", "format=duration,start_time", "-of", "json",
                                        "/in/a b.mp4"}));
}

// --- against the real ffprobe ---------------------------------------------------------------

class ProbeVideoTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(ProbeVideoTest, NormalClip) {
    const auto clip = dir / "clip.mp4";
    orvane::test::make_test_clip(clip, 1.0, 64, 48);
    auto result = probe_video(clip.string());
    ASSERT_TRUE(result) << shown(result);
    EXPECT_EQ(result->width, 64u);
    EXPECT_EQ(result->height, 48u);
    EXPECT_EQ(result->fps, 25.0);
    EXPECT_GT(result->duration, 0.9);
    EXPECT_LT(result->duration, 1.2);
}

TEST_F(ProbeVideoTest, PathWithSpacesQuotesAndChineseCharacters) {
    const auto folder = dir / "my \"clips\" 'n' $HOME";
    fs::create_directories(folder);
    const auto clip = folder / "视频 片段 (1).mkv";
    orvane::test::make_test_clip(clip, 0.5, 32, 24);
    auto result = probe_video(clip.string());
    ASSERT_TRUE(result) << shown(result);
    EXPECT_EQ(result->width, 32u);
    EXPECT_EQ(result->height, 24u);
}

TEST_F(ProbeVideoTest, RelativeNameThatLooksLikeAnOption) {
    orvane::test::make_test_clip(dir / "-clip.mp4", 0.5, 32, 24);
    const auto saved = fs::current_path();
    fs::current_path(dir.path());
    auto result = probe_video("-clip.mp4");
    fs::current_path(saved);
    ASSERT_TRUE(result) << shown(result);
    EXPECT_EQ(result->width, 32u);
}

TEST_F(ProbeVideoTest, AudioOnlyFileHasNoVideoStream) {
    const auto song = dir / "song.m4a";
    orvane::test::make_audio_file(song, 0.5);
    EXPECT_EQ(shown(probe_video(song.string())), "Video has no video stream: " + song.string());
}

TEST_F(ProbeVideoTest, MissingFileIsInputNotFound) {
    const std::string missing = (dir / "nope.mp4").string();
    EXPECT_EQ(shown(probe_video(missing)), "Input file not found: " + missing);
    EXPECT_EQ(shown(probe_video("")), "Input file not found: ");
    // A NUL would make the test look at another file ("…/nope" exists here).
    orvane::test::write_text_file(dir / "nope", "x");
    const std::string with_nul = (dir / "nope").string() + std::string("\0.mp4", 5);
    EXPECT_EQ(shown(probe_video(with_nul)), "Input file not found: " + with_nul);
}

TEST_F(ProbeVideoTest, StillImageHasNoFormatDuration) {
    const auto image = dir / "cover.png";
    orvane::test::make_test_image(image, 32, 32);
    EXPECT_EQ(shown(probe_video(image.string())), "Invalid duration: missing format duration");
}

TEST_F(ProbeVideoTest, RotatedClipReportsTheSwappedSize) {
    const auto upright = dir / "upright.mp4";
    orvane::test::make_test_clip(upright, 0.5, 64, 48);
    for (int degrees : {90, 270}) {
        const auto rotated = dir / ("rotated" + std::to_string(degrees) + ".mp4");
        orvane::test::make_rotated_copy(upright, rotated, degrees);
        auto result = probe_video(rotated.string());
        ASSERT_TRUE(result) << shown(result);
        EXPECT_EQ(result->width, 48u) << degrees;
        EXPECT_EQ(result->height, 64u) << degrees;
    }
    const auto turned = dir / "rotated180.mp4";
    orvane::test::make_rotated_copy(upright, turned, 180);
    auto result = probe_video(turned.string());
    ASSERT_TRUE(result) << shown(result);
    EXPECT_EQ(result->width, 64u);
    EXPECT_EQ(result->height, 48u);
}

TEST_F(ProbeVideoTest, NotMediaFailsWithFfprobesWholeStandardError) {
    const auto text = dir / "notes.txt";
    orvane::test::write_text_file(text, "not a video\n");
    EXPECT_EQ(shown(probe_video(text.string())),
              "FFmpeg execution failed: " + text.string() + ": Invalid data found when processing input\n");
    // A folder passes the existence test and ffprobe says what is wrong.
    EXPECT_EQ(shown(probe_video(dir.path().string())),
              "FFmpeg execution failed: " + dir.path().string() + ": Is a directory\n");
}

// --- with a fake ffprobe on PATH ------------------------------------------------------------

// Puts a folder first on PATH for one test.
class ScopedPath {
public:
    explicit ScopedPath(const fs::path& folder) {
        const char* old = std::getenv("PATH");
        saved_ = old ? old : "";
        ::setenv("PATH", (folder.string() + ":" + saved_).c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

TEST_F(ProbeVideoTest, FakeFfprobeSeesTheArgumentsAndItsFailureIsPassedOn) {
    const auto bin = dir / "bin";
    fs::create_directories(bin);
    const auto log = bin / "calls";
    orvane::test::write_fake_tool(
        bin, "ffprobe",
        "for a in \"$@\"; do printf '%s|' \"$a\" >> " + orvane::test::shell_quote(log.string()) + "; done\n"
        "echo >> " + orvane::test::shell_quote(log.string()) + "\n"
        "if [ \"$1\" = -version ]; then echo 'ffprobe version 99.0'; exit 0; fi\n"
        "printf 'first line\\nsecond line\\n' >&2\nexit 1");
    ScopedPath path(bin);

    const auto missing = dir / "missing.mp4";
    EXPECT_EQ(shown(probe_video(missing.string())), "Input file not found: " + missing.string());
    EXPECT_EQ(orvane::test::read_text_file(log), "-version|\n");  // chosen, but never asked to probe

    const auto clip = dir / "clip.mp4";
    orvane::test::write_text_file(clip, "x");
    EXPECT_EQ(shown(probe_video(clip.string())), "FFmpeg execution failed: first line\nsecond line\n");
    // The second choice reuses the unchanged ffprobe's "-version" answer.
    EXPECT_EQ(orvane::test::read_text_file(log),
              "-version|\n-v|error|-show_entries|stream=codec_type,codec_name,width,height,r_frame_rate,start_time,"
              "duration,color_range,color_space,color_transfer,color_primaries,field_order:stream_side_data=rotation:"
              "stream_tags=DURATION|-show_entries|format=duration,start_time|-of|json|" + clip.string() + "|\n");
}

TEST_F(ProbeVideoTest, NoFfprobeAnywhere) {
    // Only the process's first provisioning sets the tools folder; each test runs in a fresh process.
    if (FFMPEG_DEPS_DIR.get()) GTEST_SKIP() << "a tools folder was set earlier in this process";
    const auto empty = dir / "empty";
    fs::create_directories(empty);
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", empty.c_str(), 1);
    auto result = probe_video((dir / "x.mp4").string());
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(shown(result), "FFmpeg not found: ffprobe not found in PATH");
}

}  // namespace
}  // namespace orvane::video
