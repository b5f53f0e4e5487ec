/*
 * Checks the HiRes job from its text rules up to finished files. The first part feeds plain values
 * to the functions that check the extension, read and choose rates, pick the sound and build
 * FFmpeg's arguments; the second makes small clips and runs the real tools. A job checks its
 * output path, probes the source, encodes the sound to a temporary FLAC file, muxes that with the
 * copied picture into a second temporary file, and moves the result into place. HiresJobSteps
 * holds replaceable steps, so tests can count runs, fail one or act just before the move.
 */
#include "video/hires_audio.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include "support/case_names.h"
#include "support/media_fixtures.h"
#include "support/scoped_env.h"
#include "video/ffprobe_records.h"
#include "video/smart_copy/rotation.h"
#include "video/tool_choice.h"
#include "video/tool_run.h"
#include "video/video_probe.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::TempDir;

// Part of several expected messages below and compared whole, so a change in the job's wording has
// to be made here too.
const std::string kNotMatroska = "HiRes 输出固定为 .mkv，以保留 FLAC 并避免 MP4 兼容性问题";

// --- pure rules -------------------------------------------------------------------------------

TEST(HiresOutputExtension, AcceptsOnlyMatroskaInAnyCase) {
    struct Case {
        const char* path;
        bool accepted;
    };
    // The extension is what follows the last dot of the file name, trimmed of white space and
    // compared without case. Trimming touches the ends alone: "clip. " is left with nothing and
    // refused, and "clip.m kv" keeps its inner blank and is refused too. In "clip.mkv.mp4" the
    // last dot decides.
    const Case cases[] = {
        {"/media/clip.mkv", true},
        {"clip.MKV", true},
        {"clip.mKv", true},
        {"clip.mkv ", true},           // the trimmed text is compared
        {"clip.\u3000mkv\t", true},    // Unicode white space counts too
        {"clip.m\u212Av", true},       // KELVIN SIGN lower-cases to "k"
        {"out.mkv/", true},            // trailing separators are ignored
        {"a.mp4/clip.mkv", true},
        {"clip.mp4", false},
        {"clip.mkv.mp4", false},
        {"clip.webm", false},
        {"x.", false},                 // an empty extension is not mkv
        {"clip. ", false},
        {".mkv", false},               // a leading dot alone starts no extension
        {"clip", false},
        {"..", false},
        {"/", false},
        {"", false},
        {"clip.mkvv", false},
        {"clip.m kv", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = validate_hires_output_extension(c.path);
        EXPECT_EQ(result.has_value(), c.accepted);
        if (!result) {
            EXPECT_EQ(result.error().kind, VideoErrorKind::InvalidOutputPath);
            EXPECT_EQ(format_video_error(result.error()), "Invalid output path: " + kNotMatroska);
        }
    }
}

TEST(HiresSampleRate, ReadsOnlyPlainUnsignedDecimals) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> rate;
    };
    // One leading plus is allowed and then digits alone, so blanks, a fraction, an exponent and
    // even "-0" are refused. 4294967295 is the largest 32-bit value; one more gives no rate rather
    // than wrapping round to 0. Leading zeros do not make the number octal.
    const Case cases[] = {
        {"44100", 44100u},
        {"+44100", 44100u},
        {"0", 0u},
        {"00048000", 48000u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999", std::nullopt},
        {"48000.0", std::nullopt},
        {" 44100", std::nullopt},
        {"44100 ", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"++44100", std::nullopt},
        {"0x10", std::nullopt},
        {"4.41e4", std::nullopt},
        {"\u0664\u0664\u0661\u0660\u0660", std::nullopt},  // digits of another script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_sample_rate(c.text), c.rate);
    }
}

TEST(HiresSampleRate, SourceRateFromTheFirstProbedStreamOr48000) {
    struct Case {
        const char* json;
        std::uint32_t rate;
    };
    // A text that read_sample_rate refuses, a missing field and an empty list end at 48000. A rate
    // of "0" is a readable number and stays 0, which target_sample_rate then lifts to 96000. Where
    // two streams are listed the first decides: 96000, not 44100.
    const Case cases[] = {
        {R"({"streams":[{"sample_rate":"+44100"}]})", 44100},
        {R"({"streams":[{"sample_rate":"96000"},{"sample_rate":"44100"}]})", 96000},
        {R"({"streams":[{"sample_rate":"0"}]})", 0},
        {R"({"streams":[{"sample_rate":"48000.0"}]})", 48000},
        {R"({"streams":[{"sample_rate":" 44100"}]})", 48000},
        {R"({"streams":[{"sample_rate":"-1"}]})", 48000},
        {R"({"streams":[{"sample_rate":"99999999999"}]})", 48000},
        {R"({"streams":[{"sample_rate":""}]})", 48000},
        {R"({"streams":[{"sample_rate":null}]})", 48000},
        {R"({"streams":[{}]})", 48000},
        {R"({"streams":[]})", 48000},
        {R"({"streams":null})", 48000},
        {R"({})", 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto probe = parse_audio_probe_output(c.json);
        // Missing or null streams must still parse: the text is valid JSON, and falling back to a
        // rate is the work of source_sample_rate, not a parse error.
        ASSERT_TRUE(probe.has_value());
        EXPECT_EQ(source_sample_rate(*probe), c.rate);
    }
}

TEST(HiresSampleRate, TargetRateTable) {
    struct Case {
        std::uint32_t source;
        bool force;
        std::uint32_t target;
    };
    // Without force there are three bands: below 48000 goes up to 96000, 48000 to 95999 comes out
    // as 48000, and 96000 or more is kept. So 88200 goes down while 44100 goes up. With force the
    // answer is 96000 whatever the source, which lowers 192000.
    const Case cases[] = {
        {0, false, 96000},      {32000, false, 96000},  {44100, false, 96000},  {47999, false, 96000},
        {48000, false, 48000},  {88200, false, 48000},  {95999, false, 48000},  {96000, false, 96000},
        {176400, false, 176400}, {192000, false, 192000}, {4294967295u, false, 4294967295u},
        {44100, true, 96000},   {48000, true, 96000},   {88200, true, 96000},   {96000, true, 96000},
        {192000, true, 96000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << (c.force ? " forced" : ""));
        EXPECT_EQ(target_sample_rate(c.source, c.force), c.target);
    }
}

TEST(HiresOutputExtensionKept, TemporaryOutputKeepsTheExtensionAsWritten) {
    // Unlike the check above, this keeps case and blanks, because the temporary output is named
    // with it: "clip.mkv " gives "mkv " with its blank. When nothing is left after trimming, or
    // there is no dot, the answer is "mp4".
    EXPECT_EQ(hires_output_extension("a/clip.mkv"), "mkv");
    EXPECT_EQ(hires_output_extension("a/clip.MKV"), "MKV");
    EXPECT_EQ(hires_output_extension("a/clip.mkv "), "mkv ");
    EXPECT_EQ(hires_output_extension("a/clip. "), "mp4");
    EXPECT_EQ(hires_output_extension("a/clip."), "mp4");
    EXPECT_EQ(hires_output_extension("a/clip"), "mp4");
}

TEST(HiresArguments, EncodeMapsTheProbedStreamAndMuxCopiesBoth) {
    // The leading ./ keeps a name that starts with a dash from being read as an option. The probed
    // index 2 becomes 0:2, a stream by its number in the file, while 0:a:0 in the next check is
    // the first sound and serves when no index is known. The s32 samples go with the 24 raw bits
    // that expect_hires_result looks for.
    EXPECT_EQ(flac_encode_arguments("-in.mp4", 96000, "/m/.a.flac", 2),
              (std::vector<std::string>{"-y", "-i", "./-in.mp4", "-map", "0:2", "-vn", "-c:a", "flac",
                                        "-sample_fmt", "s32", "-ar", "96000", "-compression_level", "8",
                                        "/m/.a.flac"}));
    EXPECT_EQ(flac_encode_arguments("in.mkv", 48000, "a.flac", std::nullopt)[4], "0:a:0");
    EXPECT_EQ(flac_encode_arguments("in.mkv", 4294967295u, "a.flac", 1)[11], "4294967295");
    // itsoffset stands between the two inputs because it shifts the one that follows, the FLAC
    // file, and leaves the picture alone. Seconds are written with six decimals, 0.4786667 as
    // 0.478667. Without ./ FFmpeg would take pipe:1.mkv for its pipe protocol. The maps take one
    // picture and the encoded sound, so other streams are left out.
    EXPECT_EQ(hires_mux_arguments("pipe:1.mkv", "/m/.a.flac", "/m/.o.mkv", 0.4786667),
              (std::vector<std::string>{"-y", "-i", "./pipe:1.mkv", "-itsoffset", "0.478667", "-i", "/m/.a.flac",
                                        "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "copy", "-f",
                                        "matroska", "/m/.o.mkv"}));
    // A negative offset is written with its sign; it moves the sound ahead of the picture.
    EXPECT_EQ(hires_mux_arguments("a.ts", "b.flac", "c.mkv", -0.021333)[4], "-0.021333");
}

TEST(HiresAudioOffset, TheSoundsStartAsTheMuxCountsTheSourcesPicture) {
    struct Case {
        const char* name;
        const char* format;
        std::optional<double> video_start;
        std::optional<double> audio_start;
        double format_start;
        double offset;
    };
    // The offset is the sound's start less a zero point. In the Matroska and MP4 rows that is the
    // container's start: 2.0 - 1.5 = 0.5 with both late. For a transport stream it is the
    // picture's start: 1.4 - 1.921333 = -0.521333, the one negative result. If the picture has no
    // start the container's serves, 1.9 - 1.4 = 0.5, and a sound without a start gives 0.
    const Case cases[] = {
        {"sound after the picture", "matroska,webm", 0.0, 0.479, 0.0, 0.479},
        {"sound before the picture: the container starts with it", "matroska,webm", 0.521, 0.0, 0.0, 0.0},
        {"both late", "mov,mp4,m4a,3gp,3g2,mj2", 1.5, 2.0, 1.5, 0.5},
        // A transport stream read for its picture alone counts from the picture.
        {"TS, sound after the picture", "mpegts", 1.4, 1.878667, 1.4, 0.478667},
        {"TS, sound before the picture", "mpegts", 1.921333, 1.4, 1.4, -0.521333},
        {"no start for the sound", "matroska,webm", 0.0, std::nullopt, 0.0, 0.0},
        {"no video start: from the container's", "mpegts", std::nullopt, 1.9, 1.4, 0.5},
    };
    for (const Case& c : cases) {
        PacketListing source;
        source.format_name = c.format;
        source.format_start = c.format_start;
        source.streams = {StreamEntry{0, "video", c.video_start, std::nullopt},
                          StreamEntry{1, "audio", c.audio_start, std::nullopt}};
        // A sound with neither a channel count nor the default mark is not picked by
        // hires_audio_stream, as the table after this test shows, so the count has to be filled
        // in.
        source.streams[1].channels = 2;
        EXPECT_NEAR(hires_audio_offset(source), c.offset, 1e-9) << c.name;
    }
    PacketListing silent;
    // A source without sound has nothing to shift: the answer is 0 although the picture starts at
    // 0.5.
    silent.streams = {StreamEntry{0, "video", 0.5, std::nullopt}};
    EXPECT_EQ(hires_audio_offset(silent), 0.0);
}

TEST(HiresAudioStream, FfmpegsChoiceTheMostChannelsADefaultOneFirstTheFirstOfEquals) {
    struct Sound {
        std::optional<int> channels;
        bool is_default;
    };
    struct Case {
        const char* name;
        std::vector<Sound> sounds;
        std::optional<int> chosen;  // stream index; the video is stream 0
    };
    // Default sounds rank before the others, then the channel count decides, and equals go to the
    // lower index. With 2, 6 and 1 channels, the last marked default, stream 3 wins with its
    // single channel. An unknown count loses unless the default mark lifts it.
    const Case cases[] = {
        {"one sound", {{2, false}}, 1},
        {"more channels win", {{1, false}, {2, false}}, 2},
        {"equals: the first", {{2, false}, {2, false}}, 1},
        {"a default one beats more channels", {{2, false}, {6, false}, {1, true}}, 3},
        {"two defaults: the more channels", {{2, true}, {6, true}}, 2},
        {"no channel count and no default: none", {{std::nullopt, false}}, std::nullopt},
        {"no channel count but the default", {{std::nullopt, true}, {2, false}}, 1},
        {"no sound", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        PacketListing source;
        source.streams.push_back(StreamEntry{0, "video", 0.0, std::nullopt});
        for (const Sound& sound : c.sounds) {
            // The index is the stream's place in the list, so with the picture at 0 the first
            // sound is 1, as the chosen column counts.
            StreamEntry stream{static_cast<int>(source.streams.size()), "audio", 0.0, std::nullopt};
            stream.channels = sound.channels;
            stream.default_disposition = sound.is_default;
            source.streams.push_back(stream);
        }
        const StreamEntry* chosen = hires_audio_stream(source);
        EXPECT_EQ(chosen ? std::optional<int>(chosen->index) : std::nullopt, c.chosen) << c.name;
    }
}

// --- real runs --------------------------------------------------------------------------------

std::string probe_text(const std::vector<std::string>& arguments) {
    // Errors are thrown instead of returned, so a missing ffprobe or an unreadable file fails the
    // test at once and cannot pass as an empty answer.
    const auto ffprobe = find_tool("ffprobe");
    if (!ffprobe) throw std::runtime_error(format_video_error(ffprobe.error()));
    auto output = capture_tool_output(*ffprobe, arguments);
    if (!output) throw std::runtime_error(format_video_error(output.error()));
    return *output;
}

nlohmann::json streams_of(const fs::path& file) {
    // The streams come back in the file's own order, and at() throws if the list is absent, so
    // callers can index the result directly.
    const auto text = probe_text({"-v", "error", "-show_entries",
                                  "stream=codec_type,codec_name,sample_rate,sample_fmt,bits_per_raw_sample,channels",
                                  "-of", "json", file.string()});
    return nlohmann::json::parse(text).at("streams");
}

// The MD5 of every packet of the first video stream, in order.
std::string video_packet_hashes(const fs::path& file) {
    // Equal texts mean the same packets in the same order, which is how the tests tell a copied
    // picture from an encoded one. Times are not part of the hash, so a changed timestamp does not
    // show here.
    return probe_text({"-v", "error", "-select_streams", "v:0", "-show_data_hash", "MD5", "-show_entries",
                       "packet=data_hash", "-of", "csv=p=0", file.string()});
}

std::string file_bytes(const fs::path& file) { return test::read_text_file(file); }

// Names in `folder` that start with a dot: the job's temporary files.
std::vector<std::string> dot_files(const fs::path& folder) {
    // Looks at the folder itself and not below it. The order is whatever the file system gives, so
    // callers expect an empty list or a single name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with('.')) names.push_back(name);
    }
    return names;
}

// The job's one look at the source reads what its two probes read: the rate of the first audio
// stream, wherever that stands among the streams, and the sound's offset.
TEST(HiresSourceProbe, OneRunReadsTheRateAndOffsetTheTwoProbesRead) {
    test::TempDir folder;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::uint32_t rate;
    };
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25"};
    const auto tone = [](int rate) {
        return std::vector<std::string>{"-f", "lavfi", "-i", fmt::format("sine=frequency=440:sample_rate={}", rate)};
    };
    const auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // The 22050 and 48000 tones are both mono, so neither wins by channels and the first gives the
    // rate. Without sound the rate falls back to 48000 and the probe still succeeds. The row with
    // the sound listed first shows that stream 0 need not be the picture.
    const Case cases[] = {
        {"44.1 kHz, 0.4 s after the picture", join({video, {"-itsoffset", "0.4"}, tone(44100), {"-map", "0:v", "-map", "1:a"}}),
         44100},
        {"sound listed before the picture", join({video, tone(96000), {"-map", "1:a", "-map", "0:v"}}), 96000},
        {"two sounds: the first one's rate", join({video, tone(22050), tone(48000), {"-map", "0:v", "-map", "1:a", "-map", "2:a"}}),
         22050},
        {"no sound", join({video, {"-map", "0:v"}}), 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / "source.mkv";
        std::vector<std::string> args = c.args;
        // The generated sources have no end of their own, so -t 1 is what stops the run.
        args.insert(args.end(), {"-t", "1", "-c:v", "libx264", "-preset", "ultrafast", file.string()});
        test::run_test_ffmpeg(args);
        const auto rate = probe_audio_sample_rate(choose_media_tools(), file.string());
        const auto offset = probe_hires_audio_offset(choose_media_tools(), file.string());
        const auto facts = probe_hires_source(choose_media_tools(), file.string());
        ASSERT_TRUE(rate && offset && facts);
        EXPECT_EQ(*rate, c.rate);
        EXPECT_EQ(facts->source_rate, *rate);
        // Exact equality of doubles is meant: both answers must come from the same start times by
        // the same rule, with no rounding between.
        EXPECT_EQ(facts->audio_offset, *offset);
    }
    // Sound that starts after the picture in a transport stream, as the mux counts it.
    const fs::path late = folder / "late.ts";
    test::make_sync_clip(late, {.seconds = 2, .fps = 25, .gop = 25, .sound_delay = 0.3});
    const auto offset = probe_hires_audio_offset(choose_media_tools(), late.string());
    const auto facts = probe_hires_source(choose_media_tools(), late.string());
    ASSERT_TRUE(offset && facts);
    EXPECT_GT(*offset, 0.25);
    EXPECT_EQ(facts->audio_offset, *offset);
    EXPECT_EQ(facts->source_rate, 48000u);
}

// The job takes the sound FFmpeg takes for an output without a stream map (`ffmpeg -i source
// out.flac`), and that sound's rate and start: sources with two or three sounds that differ in
// channels, rate, start and "default" disposition, in Matroska and MP4.
TEST(HiresSourceProbe, TakesTheSoundFfmpegTakesWithItsRateAndStart) {
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> dispositions;
    };
    // No expected stream is written in the table: FFmpeg itself is asked for its pick, and the job
    // must agree. The three sounds differ in channel count, rate and start, so a wrong choice
    // shows in more than one place.
    const Case cases[] = {
        {"Matroska as FFmpeg writes it: the first sound is the default", "defaults.mkv", {}},
        {"Matroska, no default: the most channels", "none.mkv", {"-disposition:a:0", "0", "-disposition:a:1", "0",
                                                                "-disposition:a:2", "0"}},
        {"Matroska, the second is the default: it beats more channels", "second.mkv",
         {"-disposition:a:0", "0", "-disposition:a:1", "default", "-disposition:a:2", "0"}},
        {"MP4, the second is the default", "second.mp4", {"-disposition:a:0", "0", "-disposition:a:1", "default",
                                                          "-disposition:a:2", "0"}},
        {"MP4 as FFmpeg writes it: the first track is the enabled one", "defaults.mp4", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path source = dir / c.file;
        // Mono 44.1 kHz from 0, stereo 48 kHz from 0.4 s, 5.1 at 32 kHz from 0.2 s.
        std::vector<std::string> args = {
            "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25",
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
            "-itsoffset", "0.4", "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000",
            "-itsoffset", "0.2", "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=32000",
            "-t", "1.5", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a",
            "-ac:a:0", "1", "-ac:a:1", "2", "-ac:a:2", "6", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
        // Options given just before the file name belong to that output; an empty list leaves the
        // default marks to FFmpeg.
        args.insert(args.end(), c.dispositions.begin(), c.dispositions.end());
        args.push_back(source.string());
        test::run_test_ffmpeg(args);

        const fs::path picked = dir / "picked.flac";
        // The reference run has no -map, so FFmpeg chooses. Its FLAC keeps the rate and channels
        // of the chosen sound, which identifies it: 1 channel at 44100, 2 at 48000 or 6 at 32000.
        test::run_test_ffmpeg({"-i", source.string(), "-vn", picked.string()});
        const auto picked_stream = streams_of(picked).at(0);

        auto ffprobe = find_tool("ffprobe");
        ASSERT_TRUE(ffprobe);
        auto starts = probe_stream_starts(*ffprobe, source.string());
        ASSERT_TRUE(starts) << format_video_error(starts.error());
        const StreamEntry* chosen = hires_audio_stream(*starts);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->channels, picked_stream.at("channels").get<int>());
        EXPECT_EQ(chosen->sample_rate, picked_stream.at("sample_rate").get<std::string>());
        const HiresSourceFacts facts = hires_source_facts(*starts);
        EXPECT_EQ(facts.stream_index, chosen->index);
        EXPECT_EQ(std::to_string(facts.source_rate), *chosen->sample_rate);

        // The job's file: that sound, at its target rate, where it starts in the source.
        const fs::path output = dir / "hires.mkv";
        const auto result = render_hires_audio(source.string(), output.string(), false, false);
        ASSERT_TRUE(result.has_value()) << format_video_error(result.error());
        const auto written = streams_of(output);
        ASSERT_EQ(written.size(), 2u);
        EXPECT_EQ(written[1].at("channels"), picked_stream.at("channels"));
        // The mono sound at 44100 and the six-channel one at 32000 both become 96000, while the
        // stereo one at 48000 stays.
        EXPECT_EQ(written[1].at("sample_rate"), std::to_string(target_sample_rate(facts.source_rate, false)));
        auto out_starts = probe_stream_starts(*ffprobe, output.string());
        ASSERT_TRUE(out_starts);
        const StreamEntry* out_video = out_starts->first_stream("video");
        const StreamEntry* out_audio = out_starts->first_stream("audio");
        ASSERT_TRUE(out_video && out_audio && out_video->start_time && out_audio->start_time);
        // As far from the picture as in the source, within Matroska's millisecond times.
        const double source_offset = *chosen->start_time - *starts->first_stream("video")->start_time;
        // Differences are compared, not start times, since the written file may count from another
        // zero. For the stereo sound the distance is about 0.4 s, for the six-channel one about
        // 0.2 s.
        EXPECT_NEAR(*out_audio->start_time - *out_video->start_time, source_offset, 0.002);
    }
}

// The picture is expected as stream 0 and the sound as stream 1. FFmpeg has no 24-bit sample
// format, so 24-bit FLAC shows as s32 with 24 raw bits. A failed ASSERT leaves this helper alone,
// and the calling test goes on with its own checks.
void expect_hires_result(const fs::path& file, std::uint32_t rate, int channels) {
    const auto streams = streams_of(file);
    ASSERT_EQ(streams.size(), 2u) << streams.dump();
    EXPECT_EQ(streams[0].at("codec_type"), "video");
    EXPECT_EQ(streams[0].at("codec_name"), "h264");
    EXPECT_EQ(streams[1].at("codec_type"), "audio");
    EXPECT_EQ(streams[1].at("codec_name"), "flac");
    EXPECT_EQ(streams[1].at("sample_rate"), std::to_string(rate));
    EXPECT_EQ(streams[1].at("sample_fmt"), "s32");
    EXPECT_EQ(streams[1].at("bits_per_raw_sample"), "24");
    EXPECT_EQ(streams[1].at("channels"), channels);
}

TEST(HiresAudioJob, WritesANewMatroskaFileWithTheVideoCopiedAndFlacAtTheTargetRate) {
    TempDir dir;
    const fs::path source = dir / "clip.mp4";
    test::make_test_clip(source, 1.0, 64, 48, {"-ar", "44100"});
    // Neither folder exists yet, so the job has to make both. The clip's 44100 lies below 48000,
    // hence the 96000 expected below.
    const std::string output = (dir / "out" / "deeper" / "clip.mkv").string();

    const auto result = render_hires_audio(source.string(), output, false, false);
    ASSERT_TRUE(result.has_value()) << format_video_error(result.error());
    EXPECT_EQ(*result, output);
    expect_hires_result(output, 96000, 2);
    EXPECT_EQ(video_packet_hashes(output), video_packet_hashes(source));
    // Two empty texts would also be equal, so this makes sure that the comparison above compared
    // something.
    EXPECT_FALSE(video_packet_hashes(source).empty());
    EXPECT_TRUE(dot_files(dir.path() / "out" / "deeper").empty());
    EXPECT_TRUE(dot_files(dir.path()).empty());
}

// Nothing the job writes needs the system's temporary folder: with TMPDIR naming a file, the
// job is done as ever and leaves nothing beside its output.
TEST(HiresAudioJob, NeedsNoUsableTemporaryFolder) {
    TempDir dir;
    const fs::path source = dir / "clip.mp4";
    test::make_test_clip(source, 1.0, 64, 48, {"-ar", "44100"});
    const fs::path not_a_folder = dir / "tmp-is-a-file";
    test::write_text_file(not_a_folder, "");
    // Set after the clip is made and in force until the test ends. A job that opened a file under
    // TMPDIR would fail, as the path runs through a plain file; the job's temporary files lie
    // beside its output instead.
    const test::ScopedEnv tmpdir("TMPDIR", not_a_folder.c_str());
    const std::string output = (dir / "out" / "clip.mkv").string();

    const auto result = render_hires_audio(source.string(), output, false, false);
    ASSERT_TRUE(result.has_value()) << format_video_error(result.error());
    expect_hires_result(output, 96000, 2);
    EXPECT_EQ(video_packet_hashes(output), video_packet_hashes(source));
    EXPECT_TRUE(dot_files(dir.path() / "out").empty());
}

// Measured: every picture (all copied) and every burst of the sound lie as far apart as in the
// source, within a quarter frame. A FLAC file keeps no start time, so the mux has to place it.
struct OffsetSound {
    const char* name;
    const char* file;
    // Seconds from the picture's start to the sound's; negative when the sound comes first.
    double sound_delay;
};

// GoogleTest finds this by its name and prints the result for a failed case instead of the
// struct's raw bytes.
void PrintTo(const OffsetSound& source, std::ostream* out) { *out << source.name; }

class TheFlacTrackKeepsTheSoundsOffset : public ::testing::TestWithParam<OffsetSound> {};

TEST_P(TheFlacTrackKeepsTheSoundsOffset, FromThePicture) {
    const OffsetSound& c = GetParam();
    TempDir dir;
    const fs::path source = dir / c.file;
    test::make_sync_clip(source, {.seconds = 3, .fps = 30, .gop = 30, .sound_delay = c.sound_delay});
    const fs::path output = dir / "hires.mkv";
    const auto result = render_hires_audio(source.string(), output.string(), false, false);
    ASSERT_TRUE(result.has_value()) << format_video_error(result.error());
    const test::SyncMeasure sync = test::measure_sync(source, output);
    // No picture was encoded anew and the copy begins with the source's first one, as a pure
    // stream copy must show. The error allowed is 0.25 / 30 = 0.0083 s, so a sound placed a single
    // frame off fails.
    EXPECT_EQ(sync.opening_frames, 0u);
    EXPECT_EQ(sync.first_copied, 0u);
    EXPECT_LE(sync.worst_error, 0.25 / 30);
}

INSTANTIATE_TEST_SUITE_P(
    HiresAudioJob, TheFlacTrackKeepsTheSoundsOffset,
    ::testing::Values(OffsetSound{"Matroska, sound 0.5 s after the picture", "late.mkv", 0.5},
                      OffsetSound{"MP4, sound 0.5 s after the picture", "late.mp4", 0.5},
                      OffsetSound{"Matroska, sound 0.5 s before the picture", "early.mkv", -0.5},
                      // FFmpeg counts a transport stream read for its picture alone from the picture's start.
                      OffsetSound{"MPEG-TS, sound 0.5 s after the picture", "late.ts", 0.5},
                      OffsetSound{"MPEG-TS, sound 0.5 s before the picture", "early.ts", -0.5}),
    test::NamedCase{});

TEST(HiresAudioJob, ForcedAndPlainRatesReachTheEncodedTrack) {
    struct Case {
        int source_rate;
        bool force;
        std::uint32_t target;
    };
    // 48000 appears twice, so the force flag alone accounts for its two targets. The 88200 row
    // shows in a real file that a rate between the bands goes down.
    const Case cases[] = {{48000, false, 48000}, {48000, true, 96000}, {88200, false, 48000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_rate << (c.force ? " forced" : ""));
        TempDir dir;
        const fs::path source = dir / "clip.mkv";
        test::make_test_clip(source, 0.5, 32, 32, {"-c:a", "flac", "-ar", std::to_string(c.source_rate)});
        const auto result = render_hires_audio(source.string(), (dir / "hires.mkv").string(), false, c.force);
        ASSERT_TRUE(result.has_value()) << format_video_error(result.error());
        expect_hires_result(dir / "hires.mkv", c.target, 2);
    }
}

TEST(HiresAudioJob, KeepsOnlyTheFirstVideoAndTheSoundFfmpegPicksAsFlac) {
    TempDir dir;
    // The first audio track is mono at 32 kHz, the second stereo at 48 kHz and marked default:
    // FFmpeg's own pick is the second, and its rate (48 kHz) gives the target.
    const fs::path base = dir / "base.mp4";
    test::make_test_clip(base, 1.0, 32, 32, {"-ac", "1", "-ar", "32000"});
    const fs::path second = dir / "second.wav";
    test::make_audio_file(second, 1.0, 48000);
    const fs::path subtitles = dir / "subs.srt";
    test::write_text_file(subtitles, "1\n00:00:00,000 --> 00:00:00,900\nhello\n\n");
    const fs::path source = dir / "multi.mkv";
    test::run_test_ffmpeg({"-i", base.string(), "-i", second.string(), "-i", subtitles.string(), "-map", "0:v",
                           "-map", "0:a", "-map", "1:a", "-map", "2:s", "-c:v", "copy", "-c:a", "copy", "-c:s",
                           "srt", "-disposition:a:0", "0", "-disposition:a:1", "default", source.string()});
    // Guards the fixture: one picture, two sounds and a subtitle, so the two streams found
    // afterwards prove that the others were dropped.
    ASSERT_EQ(streams_of(source).size(), 4u);

    const std::string output = (dir / "hires.MKV").string();
    const auto result = render_hires_audio(source.string(), output, false, false);
    ASSERT_TRUE(result.has_value()) << format_video_error(result.error());
    // Had the first sound been taken, the file would be mono at 96000, since 32000 lies below
    // 48000; stereo at 48000 has to come from the second. The upper-case extension is accepted on
    // the way.
    expect_hires_result(output, 48000, 2);
    EXPECT_EQ(video_packet_hashes(output), video_packet_hashes(source));
}

TEST(HiresAudioJob, AnExtensionWithABlankIsAcceptedAndWritten) {
    TempDir dir;
    const fs::path source = dir / "clip.mp4";
    test::make_test_clip(source, 0.5, 32, 32);
    std::vector<std::string> last_outputs;
    HiresJobSteps steps = default_hires_job_steps();
    // Notes the last argument, which is the file FFmpeg writes, and then does the real run, so the
    // job behaves as usual while its temporary names become visible.
    steps.run_ffmpeg = [&](const std::string& ffmpeg, const std::vector<std::string>& arguments,
                           const std::vector<ToolFile>& files) {
        last_outputs.push_back(arguments.back());
        return run_ffmpeg(ffmpeg, arguments, files);
    };
    const std::string output = (dir / "clip.mkv ").string();
    const auto result = render_hires_audio_with(source.string(), output, false, false, steps);
    ASSERT_TRUE(result.has_value()) << format_video_error(result.error());
    ASSERT_EQ(last_outputs.size(), 2u);
    EXPECT_TRUE(last_outputs[0].ends_with(".flac"));
    // The mux output lies in the final folder under a dot name and keeps the extension with its
    // blank. FFmpeg could not guess a format from "mkv ", but the mux arguments name matroska
    // outright.
    EXPECT_THAT(last_outputs[1], StartsWith((dir / ".clip_hires_output_").string()));
    EXPECT_TRUE(last_outputs[1].ends_with(".mkv "));
    expect_hires_result(output, 48000, 2);
    EXPECT_TRUE(dot_files(dir.path()).empty());
}

TEST(HiresAudioJob, RefusesBeforeAnyProbeOrRun) {
    TempDir dir;
    // Not a video: a probe or an FFmpeg run would fail with FFmpeg's text, so the expected
    // refusals show that none took place.
    const fs::path text_source = dir / "notes.mp4";
    test::write_text_file(text_source, "not a video");
    const fs::path text_mkv = dir / "notes.mkv";
    test::write_text_file(text_mkv, "not a video");
    const fs::path existing = dir / "existing.mkv";
    test::write_text_file(existing, "keep me");
    const fs::path folder = dir / "folder.mkv";
    fs::create_directory(folder);
    const std::string folder_text = "Invalid output path: output_path must name a file, not a folder: ";

    struct Case {
        const char* name;
        std::string video;
        std::string output;
        bool overwrite;
        std::string message;
    };
    // The rows fix which refusal comes first. In place the source's own extension is judged, so
    // the .mkv output passed with it does not help an mp4 source. A folder at the output path is
    // reported as an existing file, while a path that ends in a slash, or a folder given as the
    // source in place, gets the folder message. An output that is the source counts as existing
    // too.
    const Case cases[] = {
        {"mp4 output", text_source.string(), (dir / "new.mp4").string(), false,
         "Invalid output path: " + kNotMatroska},
        {"in place on an mp4 source, a mkv output ignored", text_source.string(), (dir / "new.mkv").string(), true,
         "Invalid output path: " + kNotMatroska},
        {"output ending in a dot", text_source.string(), (dir / "x.").string(), false,
         "Invalid output path: " + kNotMatroska},
        {"existing output", text_source.string(), existing.string(), false,
         "Invalid output path: 输出文件已存在: " + existing.string()},
        {"output is the source", text_mkv.string(), text_mkv.string(), false,
         "Invalid output path: 输出文件已存在: " + text_mkv.string()},
        {"missing source", (dir / "missing.mkv").string(), (dir / "new.mkv").string(), false,
         "Input file not found: " + (dir / "missing.mkv").string()},
        {"output ending in /", text_source.string(), (dir / "new.mkv").string() + "/", false,
         folder_text + (dir / "new.mkv").string() + "/"},
        {"in place on a folder", folder.string(), "", true, folder_text + folder.string()},
        {"new file where a folder is", text_source.string(), folder.string(), false,
         "Invalid output path: 输出文件已存在: " + folder.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        HiresJobSteps steps = default_hires_job_steps();
        // Reports success without writing anything. A job that came this far would raise the
        // counter, which has to stay at 0.
        steps.run_ffmpeg = [&](const std::string&, const std::vector<std::string>&,
                               const std::vector<ToolFile>&) -> VideoResult<void> {
            ++runs;
            return {};
        };
        const auto result = render_hires_audio_with(c.video, c.output, c.overwrite, false, steps);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(format_video_error(result.error()), c.message);
        EXPECT_EQ(runs, 0);
    }
    // A refusal must leave the disk as it was, including the files that were named as outputs.
    EXPECT_EQ(file_bytes(existing), "keep me");
    EXPECT_EQ(file_bytes(text_mkv), "not a video");
    EXPECT_FALSE(fs::exists(dir / "new.mkv"));
    EXPECT_TRUE(dot_files(dir.path()).empty());
    EXPECT_TRUE(fs::is_empty(folder));
}

// The folder written into must be the one the caller checked; another is refused before the probe.
TEST(HiresAudioJob, AnOutputFolderOtherThanTheCheckedOneIsRefused) {
    TempDir dir;
    const fs::path text_source = dir / "notes.mp4";
    test::write_text_file(text_source, "not a video");  // a probe of it would fail with FFmpeg's text
    fs::create_directory(dir / "checked");
    // The identity is that of the subfolder, but the output goes into its parent, so the two
    // cannot match. To the job this looks like a folder swapped between the caller's check and the
    // write.
    const auto checked = platform::file_identity((dir / "checked").string());
    ASSERT_TRUE(checked);
    const std::string output = (dir / "hires.mkv").string();
    const auto result = render_hires_audio(text_source.string(), output, false, false, checked);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(format_video_error(result.error()),
              "Invalid output path: output_path's folder was replaced after it was checked: " + output);
    EXPECT_TRUE(dot_files(dir.path()).empty());
}

TEST(HiresAudioJob, ASourceWithoutAudioIsRefusedInOneLineAndLeavesNoTemporaryFile) {
    // A screen recording: picture, no sound; in place the source stays as it was.
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "new file");
        TempDir dir;
        const fs::path source = dir / "screen.mkv";
        test::make_test_clip(source, 0.5, 32, 32, {"-an"});
        const std::string original = file_bytes(source);
        // In place the new-file path is passed but unused, so hires.mkv must not appear in either
        // round. The refusal has to come before the source is replaced, which the byte comparison
        // shows.
        const auto result = render_hires_audio(source.string(), (dir / "hires.mkv").string(), in_place, false);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(format_video_error(result.error()), "Invalid duration: HiRes 需要源视频带有音轨，此视频没有音频");
        EXPECT_FALSE(fs::exists(dir / "hires.mkv"));
        EXPECT_EQ(file_bytes(source), original);
        EXPECT_TRUE(dot_files(dir.path()).empty());
    }
}

// A phone's portrait clip (stored landscape, shown upright by its display matrix): the FFmpeg
// that writes the matrix into Matroska keeps it, and the file plays as the source does; one that
// cannot is refused before any run, with nothing written.
class HiresOfARotatedClip : public ::testing::TestWithParam<int> {};

TEST_P(HiresOfARotatedClip, KeepsTheTurnOrIsRefused) {
    TempDir dir;
    const fs::path upright = dir / "upright.mp4";
    test::make_test_clip(upright, 1.0, 64, 48);
    const fs::path phone = dir / "phone.mp4";
    test::make_rotated_copy(upright, phone, GetParam());
    const auto source_shown = probe_video(phone.string());
    ASSERT_TRUE(source_shown) << format_video_error(source_shown.error());
    // Without this check, a fixture that lost its matrix would test a clip that is not turned at
    // all.
    ASSERT_TRUE(source_shown->rotation) << "the fixture carries no display matrix";

    const std::string output = (dir / "hires.mkv").string();
    const auto result = render_hires_audio(phone.string(), output, false, false);
    // Below version 7 the job must refuse, because the finished file would lose the matrix and
    // play turned. The test follows whichever FFmpeg is installed and checks one of the two
    // outcomes, so a single run does not cover both.
    if (test::test_ffmpeg_major_version() < 7) {
        ASSERT_FALSE(result.has_value()) << "answered success with a file that plays turned";
        EXPECT_EQ(format_video_error(result.error()),
                  fmt::format("Invalid duration: HiRes 需要 FFmpeg 7 或更新版本才能在 MKV 文件中保留视频的旋转信息（旋转 {} 度）",
                              *quarter_turn(source_shown->rotation)));
        EXPECT_FALSE(fs::exists(output));
        EXPECT_TRUE(dot_files(dir.path()).empty());
        return;
    }
    ASSERT_TRUE(result.has_value()) << format_video_error(result.error());
    const auto written = probe_video(output);
    ASSERT_TRUE(written) << format_video_error(written.error());
    // Shown as the source is: the same turn, the same upright size, the same pictures.
    ASSERT_TRUE(written->rotation) << "the file lost its rotation";
    EXPECT_EQ(quarter_turn(written->rotation), quarter_turn(source_shown->rotation));
    EXPECT_EQ(written->width, source_shown->width);
    EXPECT_EQ(written->height, source_shown->height);
    // Equal hashes alone would not do: the packets hold the picture unturned, and a lost matrix
    // would leave them the same.
    EXPECT_EQ(video_packet_hashes(output), video_packet_hashes(phone));
}

INSTANTIATE_TEST_SUITE_P(HiresAudioJob, HiresOfARotatedClip, ::testing::Values(90, 180, 270),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return fmt::format("Turn{}", info.param);
                         });

TEST(HiresAudioJob, ASourceWithoutAReadablePictureFailsAndReplacesNothing) {
    // Each is a clip's first 2,000 bytes: its header and no packet. Written as a live stream, the
    // header keeps no duration and the video probe refuses the file; written to a file, it keeps
    // one, and only the finished file shows that there was no picture to copy.
    struct Case {
        const char* name;
        std::vector<std::string> clip_args;
        bool probe_refuses;
    };
    const Case cases[] = {
        {"header of a live stream", {"-live", "1"}, true},
        {"header with a duration", {}, false},
    };
    for (const Case& c : cases) {
        for (const bool in_place : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (in_place ? ", in place" : ", new file"));
            TempDir dir;
            const fs::path source = dir / "cut.mkv";
            test::make_test_clip(source, 1.0, 64, 48, c.clip_args);
            fs::resize_file(source, 2000);
            const std::string original = file_bytes(source);
            // Confirms which stage will refuse: with a duration in the header the probe succeeds,
            // so the job gets as far as its FFmpeg runs before it fails.
            EXPECT_EQ(probe_video(source.string()).has_value(), !c.probe_refuses);

            const auto result = render_hires_audio(source.string(), (dir / "hires.mkv").string(), in_place, false);
            ASSERT_FALSE(result.has_value()) << "answered success";
            // The second message names the source, not the temporary file in which the lack of a
            // picture was found.
            EXPECT_EQ(format_video_error(result.error()), c.probe_refuses
                                                              ? "Invalid duration: missing format duration"
                                                              : "Video has no video stream: " + source.string());
            EXPECT_EQ(file_bytes(source), original);
            EXPECT_FALSE(fs::exists(dir / "hires.mkv"));
            EXPECT_TRUE(dot_files(dir.path()).empty());
        }
    }
}

TEST(HiresAudioJob, InPlaceReplacesTheSourceAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path source = dir / "clip.mkv";
    test::make_test_clip(source, 1.0, 64, 48, {"-ar", "44100"});
    // Taken before the job, because afterwards the same path holds the new file.
    const std::string hashes_before = video_packet_hashes(source);
    // In place the output argument is ignored, so its .mp4 extension is not refused and no such
    // file appears; the returned path is the source's.
    const auto result = render_hires_audio(source.string(), (dir / "ignored.mp4").string(), true, false);
    ASSERT_TRUE(result.has_value()) << format_video_error(result.error());
    EXPECT_EQ(*result, source.string());
    expect_hires_result(source, 96000, 2);
    EXPECT_EQ(video_packet_hashes(source), hashes_before);
    EXPECT_FALSE(fs::exists(dir / "ignored.mp4"));
    EXPECT_TRUE(dot_files(dir.path()).empty());
}

TEST(HiresAudioJob, AFailedMuxOrRenameInPlaceLeavesTheSourceByteForByte) {
    TempDir dir;
    const fs::path source = dir / "clip.mkv";
    test::make_test_clip(source, 0.5, 32, 32);
    const std::string original = file_bytes(source);

    {
        SCOPED_TRACE("mux fails after writing part of its output");
        HiresJobSteps steps = default_hires_job_steps();
        int runs = 0;
        // The first run is the FLAC encode and is real; the second, the mux, leaves a partial file
        // and then fails. Two temporary files thus exist at that moment, and both have to be gone
        // at the end.
        steps.run_ffmpeg = [&](const std::string& ffmpeg, const std::vector<std::string>& arguments,
                               const std::vector<ToolFile>& files) -> VideoResult<void> {
            if (++runs == 1) return run_ffmpeg(ffmpeg, arguments, files);
            const std::string target = arguments.back();
            test::write_text_file(target, "half a file");
            return std::unexpected(VideoError::ffmpeg_failed("mux broke"));
        };
        const auto result = render_hires_audio_with(source.string(), "", true, false, steps);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(format_video_error(result.error()), "FFmpeg execution failed: mux broke");
        EXPECT_EQ(runs, 2);
        EXPECT_EQ(file_bytes(source), original);
        EXPECT_TRUE(dot_files(dir.path()).empty());
    }
    {
        SCOPED_TRACE("the rename over the source fails");
        HiresJobSteps steps = default_hires_job_steps();
        std::string moved_from;
        // The step gets the open folder and bare names, so the test puts the folder back in front
        // to find the finished file. EACCES is error 13, the number expected in the message.
        steps.replace_source = [&](const platform::FolderHandle&, const std::string& from, const std::string&)
            -> std::expected<void, platform::OsError> {
            moved_from = (dir / from).string();
            return std::unexpected(platform::OsError::from_errno(EACCES));
        };
        const auto result = render_hires_audio_with(source.string(), "", true, false, steps);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, VideoErrorKind::Io);
        EXPECT_EQ(file_bytes(source), original);
        // The finished file is kept and named, and it is the complete result.
        ASSERT_FALSE(moved_from.empty());
        const std::string message = format_video_error(result.error());
        EXPECT_THAT(message, StartsWith("IO error: cannot replace " + source.string() + ": "));
        EXPECT_THAT(message, HasSubstr("Permission denied (os error 13)"));
        EXPECT_THAT(message, HasSubstr(moved_from));
        // Exactly one dot file is left, the finished one, so the FLAC file is removed even here.
        // The message names the kept file, since its path is otherwise unknown to the caller.
        EXPECT_THAT(dot_files(dir.path()), ::testing::ElementsAre(fs::path(moved_from).filename().string()));
        expect_hires_result(moved_from, 48000, 2);
        fs::remove(moved_from);
    }
}

TEST(HiresAudioJob, ANewFileNeverReplacesOneThatAppearedWhileTheJobRan) {
    TempDir dir;
    const fs::path source = dir / "clip.mp4";
    test::make_test_clip(source, 0.5, 32, 32);
    const fs::path output = dir / "hires.mkv";
    HiresJobSteps steps = default_hires_job_steps();
    // Copied before the step is replaced; a lambda that called steps.move_to_new_name would call
    // itself.
    const auto real_move = steps.move_to_new_name;
    steps.move_to_new_name = [&](const platform::FolderHandle& folder, const std::string& from, const std::string& to) {
        // The other file appears after the job's first look at the output path and right before
        // the move, so only a move that refuses an existing name can catch it. The message must be
        // the same as that of the first look.
        test::write_text_file(dir / to, "written by someone else");
        return real_move(folder, from, to);
    };
    const auto result = render_hires_audio_with(source.string(), output.string(), false, false, steps);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(format_video_error(result.error()), "Invalid output path: 输出文件已存在: " + output.string());
    EXPECT_EQ(file_bytes(output), "written by someone else");
    EXPECT_TRUE(dot_files(dir.path()).empty());
}

TEST(HiresAudioJob, AFailedMoveOfANewFileIsAnIoErrorAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path source = dir / "clip.mp4";
    test::make_test_clip(source, 0.5, 32, 32);
    HiresJobSteps steps = default_hires_job_steps();
    steps.move_to_new_name = [](const platform::FolderHandle&, const std::string&,
                                const std::string&) -> std::expected<void, platform::OsError> {
        // Unlike the failed replacement in place, a failed move of a new file keeps nothing: the
        // temporary files are removed and no output appears. The message carries the system's text
        // for EXDEV, which is error 18 on Linux.
        return std::unexpected(platform::OsError::from_errno(EXDEV));
    };
    const auto result = render_hires_audio_with(source.string(), (dir / "hires.mkv").string(), false, false, steps);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(format_video_error(result.error()), "IO error: Invalid cross-device link (os error 18)");
    EXPECT_FALSE(fs::exists(dir / "hires.mkv"));
    EXPECT_TRUE(dot_files(dir.path()).empty());
}

}  // namespace
}  // namespace orvane::video
