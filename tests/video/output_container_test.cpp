#include "video/output_container.h"

#include <gtest/gtest.h>

namespace orvane::video {
namespace {

using enum OutputContainer;

TEST(OutputContainer, ReadsTheExtensionTrimmedOrAsWritten) {
    struct Case {
        const char* path;
        OutputContainer trimmed;
        OutputContainer as_written;
    };
    const Case cases[] = {
        {"clip.mp4", Mp4, Mp4},
        {"a.mkv/clip.MP4", Mp4, Mp4},          // the last component's extension
        {"clip.mkv.m4v", M4v, M4v},
        {"clip.M4A", M4a, M4a},
        {"clip.m4b", M4b, M4b},
        {"clip.MoV", Mov, Mov},
        {"clip.mkv", Matroska, Matroska},
        {"clip.webm", Other, Other},
        {"clip.mp4 ", Mp4, Other},             // white space around it counts only when trimmed
        {"clip.\u00A0mov", Mov, Other},
        {"clip.\u3000mkv\u2003", Matroska, Other},
        {"clip.m\u212Av", Matroska, Other},    // KELVIN SIGN lower-cases to "k"
        {"clip.MP4\xff", Other, Other},        // not UTF-8
        {"clip.\xffmkv", Other, Other},
        {"clip.m kv", Other, Other},
        {"clip.mp44", Other, Other},
        {"clip.", Other, Other},
        {"clip. ", Other, Other},
        {".mkv", Other, Other},                // a leading dot alone starts no extension
        {"clip", Other, Other},
        {"mkv/", Other, Other},
        {"", Other, Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(output_container(c.path, ExtensionReading::Trimmed), c.trimmed);
        EXPECT_EQ(output_container(c.path, ExtensionReading::AsWritten), c.as_written);
    }
}

TEST(OutputContainer, QuickTimeVideoIsMp4M4vAndMovOnly) {
    for (const OutputContainer container : {Mp4, M4v, Mov}) EXPECT_TRUE(is_quicktime_video(container));
    for (const OutputContainer container : {M4a, M4b, Matroska, Other}) EXPECT_FALSE(is_quicktime_video(container));
}

}  // namespace
}  // namespace orvane::video
