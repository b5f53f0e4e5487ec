#include "video/tool_failure_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::video {
namespace {

// The opening of FFmpeg 5.1's standard error, as Debian's build writes it.
const std::string kBanner =
    "ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers\n"
    "  built with gcc 12 (Debian 12.2.0-14)\n"
    "  configuration: --prefix=/usr --extra-version=0+deb12u1 --enable-gpl\n"
    "  libavutil      57. 28.100 / 57. 28.100\n"
    "  libavcodec     59. 37.100 / 59. 37.100\n"
    "  libswresample   4.  7.100 /  4.  7.100\n"
    "  libpostproc    56.  6.100 / 56.  6.100\n";

TEST(ToolFailureText, CauseFirstWithTheNamesTheArgumentsGave) {
    const std::vector<NameInPlace> names = {
        {"/tmp/orvane-tool-files-9-1/0/out.mp4", "/home/u/clips/out.mp4"},
        {"/tmp/orvane-tool-files-9-1/1/out.mp4", "/home/u/other/out.mp4"},
    };
    struct Case {
        const char* name;
        std::string standard_error;
        std::string shown;
    };
    const Case cases[] = {
        {"banner_left_out", kBanner + "Input #0, mov: x.mp4\nError: boom\n", "Input #0, mov: x.mp4\nError: boom\n"},
        {"ffprobe_banner_left_out",
         "ffprobe version 7.1.1-1+b1 Copyright (c) 2007-2025 the FFmpeg developers\n  built with gcc 14\n"
         "  configuration: --a\n  libavutil      59. 39.100 / 59. 39.100\nx.mp4: Invalid data found\n",
         "x.mp4: Invalid data found\n"},
        // Only FFmpeg's own opening is its banner: the same words later are the tool's report.
        {"banner_words_later_kept", "Error\nffmpeg version 1\n  configuration: x\n", "Error\nffmpeg version 1\n  configuration: x\n"},
        {"library_named_line_kept", kBanner + "  libfoo is missing\n", "  libfoo is missing\n"},
        // Nothing but the banner: it is what there is to show.
        {"banner_alone_kept", kBanner, kBanner},
        {"links_named_as_given",
         "[out#0/mp4 @ 0x1] Error opening output /tmp/orvane-tool-files-9-1/1/out.mp4: Permission denied\n"
         "Error opening output file /tmp/orvane-tool-files-9-1/0/out.mp4.\n",
         "[out#0/mp4 @ 0x1] Error opening output /home/u/other/out.mp4: Permission denied\n"
         "Error opening output file /home/u/clips/out.mp4.\n"},
        {"line_ends_kept", "a\r\nb", "a\r\nb"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(tool_failure_text(c.standard_error, 0, names), c.shown) << c.name;
}

TEST(ToolFailureText, ALongTextKeepsItsLastLinesAndSaysHowMuchWentBefore) {
    std::string earlier;
    while (earlier.size() < 3 * kFailureTextKept) earlier += "frame=  100 fps= 25 q=28.0 size=  512kB\n";
    const std::string cause = "Conversion failed!\n";

    const std::string shown = tool_failure_text(kBanner + earlier + cause, 0);
    ASSERT_TRUE(shown.starts_with("[")) << shown.substr(0, 80);
    const std::size_t marker_end = shown.find('\n');
    const std::string kept = shown.substr(marker_end + 1);
    EXPECT_LE(kept.size(), kFailureTextKept);
    EXPECT_GT(kept.size(), kFailureTextKept - 100);
    EXPECT_TRUE(kept.ends_with(cause));
    EXPECT_TRUE(kept.starts_with("frame=")) << "cut inside a line";
    // The banner is never shown, so it is not counted among what was cut.
    const std::uint64_t left_out = earlier.size() + cause.size() - kept.size();
    EXPECT_EQ(shown.substr(0, marker_end), "[" + std::to_string(left_out) + " earlier bytes left out]");

    // A tail that the reading already cut, even a short one, says how much came before it, and
    // a character cut at its start is left out with what came before.
    EXPECT_EQ(tool_failure_text("\x98\x80 end\n", 1000), "[1002 earlier bytes left out]\n end\n");
    // One endless line is cut at a character's start.
    const std::string wide(kFailureTextKept, 'x');
    const std::string one_line = tool_failure_text("\xE4\xB8\xAD" + wide, 0);
    EXPECT_EQ(one_line, "[3 earlier bytes left out]\n" + wide);
    const std::string split = tool_failure_text("a\xE4\xB8\xAD" + wide.substr(2), 0);
    EXPECT_EQ(split, "[4 earlier bytes left out]\n" + wide.substr(2));
}

}  // namespace
}  // namespace orvane::video
