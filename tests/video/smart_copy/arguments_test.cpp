// FFmpeg's arguments for smart copy's runs: the source's picture read beside its sound, time
// bases, the hvc1 tag, the opening's, the tail's and the final run's arguments, the concat list.
#include "video/smart_copy/arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::video {
namespace {

using ::testing::ElementsAre;

// The reader is appended only when three things hold: an MPEG transport or program stream, a
// listed start for the sound, and that start strictly later than the picture's. In any other case
// the arguments must come back untouched.
TEST(SourcePictureReader, OnlyForATransportStreamWhoseSoundStartsAfterItsPicture) {
    struct Case {
        const char* format;
        // Empty stands for a sound stream whose start the listing does not give; without a start
        // to compare, no reader is added.
        std::optional<double> sound_start;  // the picture starts at 1.4
        bool reads_picture;
    };
    // With the picture at 1.4, a sound at 1.45 is late enough, while 1.4 itself is not, so the
    // comparison is strict. Matroska at 1.9 shows that the container decides as well as the times.
    const Case cases[] = {
        {"mpegts", 1.9, true},          {"mpeg", 1.45, true},       {"mpegts", 1.4, false},
        {"mpegts", 1.2, false},         {"matroska,webm", 1.9, false}, {"mpegts", std::nullopt, false},
    };
    for (const Case& c : cases) {
        PacketListing source;
        source.format_name = c.format;
        // The container starts with its earliest stream, so a sound at 1.2 pulls the start down to
        // 1.2, while one at 1.9 leaves it at the picture's 1.4.
        source.format_start = c.sound_start ? std::min(1.4, *c.sound_start) : 1.4;
        source.streams = {StreamEntry{0, "video", 1.4, std::nullopt}, StreamEntry{1, "audio", c.sound_start, std::nullopt}};
        // The vector already ends with an output path, since the reader's options have to follow
        // the first output to form a second one.
        std::vector<std::string> args = {"out.mp4"};
        add_source_picture_reader(args, source);
        if (c.reads_picture)
            EXPECT_THAT(args, ElementsAre("out.mp4", "-map", "1:v:0", "-c", "copy", "-f", "null", "-")) << c.format;
        else
            EXPECT_THAT(args, ElementsAre("out.mp4")) << c.format << " " << c.sound_start.value_or(-1);
    }
    // A source without any sound stream gets no reader either, although its container is a
    // transport stream; format_start stays unset here.
    PacketListing silent;
    silent.format_name = "mpegts";
    silent.streams = {StreamEntry{0, "video", 1.4, std::nullopt}};
    std::vector<std::string> args;
    add_source_picture_reader(args, silent);
    EXPECT_TRUE(args.empty());
}

TEST(TimeBaseForFps, KnownRatesAndRounding) {
    // Rates close to an NTSC rate take its exact fraction: 23.98 is about 0.004 from 24000/1001
    // and becomes 1001/24000, while 24, about 0.024 away, must stay 1/24. Other rates round to a
    // whole number, halves upward (12.5 gives 13), and are held between 1 and 240, so 300 gives
    // 1/240 and 0.4, 0 and -5 give 1/1 rather than a zero or negative denominator.
    const std::pair<double, const char*> cases[] = {
        {60, "1/60"},     {59.94, "1001/60000"}, {50, "1/50"},    {30, "1/30"},   {29.97, "1001/30000"},
        {25.004, "1/25"}, {24, "1/24"},          {23.98, "1001/24000"}, {12.5, "1/13"}, {120, "1/120"},
        {300, "1/240"},   {0.4, "1/1"},          {0.0, "1/1"},    {-5, "1/1"},
    };
    for (const auto& [fps, text] : cases) EXPECT_EQ(time_base_for_fps(fps), text) << fps;
}

// FFmpeg tags HEVC in MP4 as hev1 by default, which Apple's players do not accept; hvc1 makes the
// file playable there. Matroska has no such tag, so nothing is added for it.
TEST(AddHvc1Tag, HevcIntoMp4FamilyOnly) {
    struct Case {
        const char* codec;
        const char* path;
        bool tagged;
    };
    // The extension is compared without regard to case or surrounding spaces, so " Mp4 " counts,
    // but a stray byte after it spoils the match. The codec name is compared exactly: "h265" is
    // taken as another name for "hevc", while "HEVC" is not recognised.
    const Case cases[] = {
        {"hevc", "/o/a.mp4", true},  {"h265", "/o/a.MP4", true},   {"hevc", "/o/a.mov", true},
        {"hevc", "/o/a.m4v", true},  {"hevc", "/o/a. Mp4 ", true}, {"hevc", "/o/a.mkv", false},
        {"h264", "/o/a.mp4", false}, {"hevc", "/o/a", false},      {"hevc", "/o/a.mp4\xff", false},
        {"HEVC", "/o/a.mp4", false},
    };
    for (const Case& c : cases) {
        // The placeholder shows that the tag is appended and that earlier arguments survive.
        std::vector<std::string> args = {"x"};
        add_hvc1_tag(args, VideoCodecInfo{c.codec}, c.path);
        if (c.tagged) EXPECT_THAT(args, ElementsAre("x", "-tag:v", "hvc1")) << c.codec << " " << c.path;
        else EXPECT_THAT(args, ElementsAre("x")) << c.codec << " " << c.path;
    }
}

using Arguments = std::vector<std::string>;

// The still is looped without end and no argument limits the length, so the graph itself must end
// the stream. It must also name its output [vout], because that label is mapped whatever the
// graph's text is.
TEST(SmartCopyArguments, TheOpeningEncodesTheCoverAndTheSourceThroughTheGraph) {
    const Arguments encoder = {"-c:v", "libx264", "-crf", "18"};
    // Options ahead of an -i belong to that input alone, so the image options stand before the
    // cover and not before the clip. The pattern type "none" keeps a percent sign in the cover's
    // name from being read as an image sequence.
    EXPECT_EQ(smart_copy_intro_arguments("/m/cover.png", "/m/clip.mp4", "[0:v]null[vout]", encoder, "/t/intro.ts"),
              (Arguments{"-y", "-f", "image2", "-loop", "1", "-pattern_type", "none", "-i", "/m/cover.png", "-i",
                         "/m/clip.mp4", "-filter_complex", "[0:v]null[vout]", "-map", "[vout]", "-an", "-c:v",
                         "libx264", "-crf", "18", "-f", "mpegts", "/t/intro.ts"}));
    // Relative paths never read as options or protocols.
    EXPECT_EQ(smart_copy_intro_arguments("-c.png", "pipe:1.mp4", "g", {}, "i.ts"),
              (Arguments{"-y", "-f", "image2", "-loop", "1", "-pattern_type", "none", "-i", "./-c.png", "-i",
                         "./pipe:1.mp4", "-filter_complex", "g", "-map", "[vout]", "-an", "-f", "mpegts", "./i.ts"}));
    // The cover read by what it holds.
    EXPECT_EQ(smart_copy_intro_arguments("/m/cover.png", "/m/clip.mp4", "g", {}, "/t/intro.ts", std::nullopt,
                                         std::string("mjpeg")),
              (Arguments{"-y", "-f", "image2", "-c:v", "mjpeg", "-loop", "1", "-pattern_type", "none", "-i",
                         "/m/cover.png", "-i", "/m/clip.mp4", "-filter_complex", "g", "-map", "[vout]", "-an", "-f",
                         "mpegts", "/t/intro.ts"}));
}

// When the second part of the join is the source file itself, the opening has to match its track's
// time base, since the concat demuxer expects the same one in all its parts.
TEST(SmartCopyArguments, AnOpeningJoinedToTheSourceItselfIsMp4InTheSourcesTimescale) {
    // Giving a timescale switches the container from MPEG-TS to MP4 and adds
    // -video_track_timescale; the encoder's options stay ahead of both.
    EXPECT_EQ(smart_copy_intro_arguments("/m/cover.jpg", "/m/clip.mp4", "g", {"-c:v", "libx264"}, "/t/intro.mp4",
                                         std::string("15360")),
              (Arguments{"-y", "-f", "image2", "-loop", "1", "-pattern_type", "none", "-i", "/m/cover.jpg", "-i",
                         "/m/clip.mp4", "-filter_complex", "g", "-map", "[vout]", "-an", "-c:v", "libx264",
                         "-video_track_timescale", "15360", "-f", "mp4", "/t/intro.mp4"}));
    // The duration line sets where the next part begins, whatever the opening's own length says,
    // and the inpoint is the source time placed there: a packet at 2.002 in the source lands at
    // 1.968 in the result. Times are written with six decimals, so 2.0020000004 becomes 2.002000.
    EXPECT_EQ(source_copy_list("/t/intro.mp4", "/t/source", 1.968, 2.0020000004),
              "file 'file:/t/intro.mp4'\nduration 1.968000\nfile 'file:/t/source'\ninpoint 2.002000\n");
}

// Only H.264 in MP4 or MOV with a time base of one tick per second's fraction is read straight
// from the source; everything else has its tail copied first.
TEST(SourceCopyTimescale, OnlyH264InMp4WithAPlainTimeBase) {
    struct Case {
        const char* codec;
        std::optional<std::string> format;
        std::optional<std::string> time_base;
        // The denominator as text, ready for the opening's timescale argument; empty when the
        // source cannot be joined directly.
        std::optional<std::string> expected;
    };
    // FFmpeg gives its MP4 and MOV reader this one combined name, so the whole list stands for the
    // format.
    const std::string mp4 = "mov,mp4,m4a,3gp,3g2,mj2";
    // The rejected time bases cover a numerator other than 1, a missing or zero denominator,
    // trailing characters, and 12345678901, which does not fit in 32 bits.
    const Case cases[] = {
        {"h264", mp4, "1/15360", "15360"},   {"h264", mp4, "1/30000", "30000"},
        {"h264", mp4, "1/600", "600"},       {"hevc", mp4, "1/15360", std::nullopt},
        {"h264", "matroska,webm", "1/1000", std::nullopt}, {"h264", "mpegts", "1/90000", std::nullopt},
        {"h264", std::nullopt, "1/15360", std::nullopt},   {"h264", mp4, std::nullopt, std::nullopt},
        {"h264", mp4, "1001/30000", std::nullopt},         {"h264", mp4, "1/", std::nullopt},
        {"h264", mp4, "1/0", std::nullopt},                {"h264", mp4, "1/15360x", std::nullopt},
        {"h264", mp4, "1/12345678901", std::nullopt},
    };
    for (const Case& c : cases) {
        PacketListing source;
        source.format_name = c.format;
        // The sound comes first and has a usable time base of its own, so taking the first stream
        // instead of the first video stream would answer 48000 and fail.
        StreamEntry audio;
        audio.index = 0;
        audio.codec_type = "audio";
        audio.time_base = "1/48000";
        StreamEntry video;
        video.index = 1;
        video.codec_type = "video";
        video.time_base = c.time_base;
        source.streams = {audio, video};
        EXPECT_EQ(source_copy_timescale(VideoCodecInfo{c.codec}, source), c.expected)
            << c.codec << " " << c.format.value_or("-") << " " << c.time_base.value_or("-");
    }
}

TEST(SmartCopyArguments, TheTailCopiesThePictureFromItsKeyFrame) {
    // Here -ss follows the input, which makes it an output option: FFmpeg reads from the start and
    // drops packets before that time instead of seeking. The bitstream filter turns
    // length-prefixed units into the start-code form that MPEG-TS carries. The time is rounded to
    // six decimals, 2.0854166 to 2.085417.
    EXPECT_EQ(smart_copy_tail_arguments("/m/clip.mkv", 2.0854166, "h264_mp4toannexb", "/t/tail.ts"),
              (Arguments{"-y", "-i", "/m/clip.mkv", "-ss", "2.085417", "-map", "0:v:0", "-an", "-c:v", "copy",
                         "-bsf:v", "h264_mp4toannexb", "-f", "mpegts", "/t/tail.ts"}));
    // A start before zero, which a key frame at the very beginning can give once a margin is taken
    // off, is raised to 0.000000.
    EXPECT_EQ(smart_copy_tail_arguments("clip.mp4", -0.25, "hevc_mp4toannexb", "t.ts"),
              (Arguments{"-y", "-i", "./clip.mp4", "-ss", "0.000000", "-map", "0:v:0", "-an", "-c:v", "copy",
                         "-bsf:v", "hevc_mp4toannexb", "-f", "mpegts", "./t.ts"}));
}

TEST(SmartCopyArguments, TheFinalRunJoinsThePartsAndTakesTheSoundAsTheStrategyAsks) {
    struct Case {
        const char* name;
        const char* strategy;
        const char* codec;
        // The final path, whose extension decides the hvc1 tag. The run writes to a hidden .mp4 in
        // each case, so the untagged Matroska case proves that the hidden name is not consulted.
        const char* output;
        Arguments expected;
    };
    // Input 0 is the concat list on standard input and input 1 the source, so the picture comes
    // from 0 and the sound from 1. The list names absolute files, which needs -safe 0 and the file
    // protocol beside pipe. The question mark in "1:a?" lets a source without sound pass instead
    // of failing the run.
    const Case cases[] = {
        {"copied sound", "copy", "h264", "/m/out.mp4",
         {"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-protocol_whitelist", "file,pipe", "-thread_queue_size", "0", "-i", "pipe:0", "-i", "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-c:a",
          "copy", "/m/.out_cover_output_1_2.mp4"}},
        {"AAC sound", "aac", "h264", "/m/out.mkv",
         {"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-protocol_whitelist", "file,pipe", "-thread_queue_size", "0", "-i", "pipe:0", "-i", "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-c:a",
          "aac", "-b:a", "192k", "/m/.out_cover_output_1_2.mp4"}},
        {"unknown strategy copies", "opus", "h264", "/m/out.mp4",
         {"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-protocol_whitelist", "file,pipe", "-thread_queue_size", "0", "-i", "pipe:0", "-i", "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-c:a",
          "copy", "/m/.out_cover_output_1_2.mp4"}},
        {"HEVC into MP4 is tagged", "aac", "hevc", "/m/out.MP4",
         {"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-protocol_whitelist", "file,pipe", "-thread_queue_size", "0", "-i", "pipe:0", "-i", "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-c:a",
          "aac", "-b:a", "192k", "-tag:v", "hvc1", "/m/.out_cover_output_1_2.mp4"}},
        {"HEVC into Matroska is not", "copy", "hevc", "/m/out.mkv",
         {"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-protocol_whitelist", "file,pipe", "-thread_queue_size", "0", "-i", "pipe:0", "-i", "/m/clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v", "copy", "-c:a",
          "copy", "/m/.out_cover_output_1_2.mp4"}},
    };
    // An MP4 whose streams start together never calls for the source's picture reader, so the
    // expected lists end at the output's path.
    PacketListing mp4_source;
    mp4_source.format_name = "mov,mp4,m4a,3gp,3g2,mj2";
    mp4_source.format_start = 0;
    mp4_source.streams = {StreamEntry{0, "video", 0.0, std::nullopt}, StreamEntry{1, "audio", 0.0, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(smart_copy_mux_arguments("/m/clip.mp4", read_audio_strategy(c.strategy), VideoCodecInfo{c.codec}, c.output,
                                           "/m/.out_cover_output_1_2.mp4", mp4_source),
                  c.expected)
            << c.name;
    }
    // A source name starting with a dash and a bare hidden output name both gain "./", so neither
    // can be taken for an option.
    EXPECT_EQ(smart_copy_mux_arguments("-clip.mp4", read_audio_strategy("copy"), VideoCodecInfo{"h264"}, "o.mp4", ".o.mp4",
                                       mp4_source),
              (Arguments{"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-protocol_whitelist", "file,pipe", "-thread_queue_size", "0", "-i", "pipe:0", "-i", "./-clip.mp4", "-map", "0:v:0", "-map", "1:a?", "-c:v",
                         "copy", "-c:a", "copy", "./.o.mp4"}));
    // A transport stream whose sound starts after its picture: the source's picture is read too,
    // into a second output that keeps nothing, after the output's path.
    PacketListing late_sound;
    // The sound starts 0.5 s after the picture. Since FFmpeg applies options to the output that
    // follows them, the reader's "-c copy" after the first path cannot override the AAC encoding
    // chosen before it.
    late_sound.format_name = "mpegts";
    late_sound.format_start = 1.4;
    late_sound.streams = {StreamEntry{0, "video", 1.4, std::nullopt}, StreamEntry{1, "audio", 1.9, std::nullopt}};
    EXPECT_EQ(smart_copy_mux_arguments("/m/clip.ts", read_audio_strategy("aac"), VideoCodecInfo{"h264"}, "/m/out.mp4",
                                       "/m/.out.mp4", late_sound),
              (Arguments{"-y", "-fflags", "+genpts", "-f", "concat", "-safe", "0", "-protocol_whitelist", "file,pipe", "-thread_queue_size", "0", "-i", "pipe:0", "-i", "/m/clip.ts", "-map", "0:v:0", "-map", "1:a?", "-c:v",
                         "copy", "-c:a", "aac", "-b:a", "192k", "/m/.out.mp4", "-map", "1:v:0", "-c", "copy", "-f",
                         "null", "-"}));
}

// Inside single quotes the list's syntax has no escape, so each apostrophe closes the quote, adds
// an escaped apostrophe and opens the quote again. The "file:" prefix keeps a path from being read
// as another protocol.
TEST(ConcatListLine, EscapesApostrophesAndKeepsBackslashes) {
    EXPECT_EQ(concat_list_line("/tmp/a/intro.ts"), "file 'file:/tmp/a/intro.ts'\n");
    EXPECT_EQ(concat_list_line("/tmp/it's/intro.ts"), "file 'file:/tmp/it'\\''s/intro.ts'\n");
    // Two apostrophes in a row are each replaced on their own, which leaves an empty quoted
    // stretch between them that adds nothing to the path.
    EXPECT_EQ(concat_list_line("/tmp/''/x"), "file 'file:/tmp/'\\'''\\''/x'\n");
    // A backslash is literal within single quotes, so doubling it would name a different file.
    EXPECT_EQ(concat_list_line("/tmp/a\\b/tail.ts"), "file 'file:/tmp/a\\b/tail.ts'\n");
}

}  // namespace
}  // namespace orvane::video
