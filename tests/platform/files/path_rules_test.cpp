/*
 * Checks the text rules for paths: splitting them into parts, joining them, finding NUL bytes and
 * writing them for the ffmpeg command line. The tests compare strings only, so the paths need not
 * exist. The splitting test sends each path through all four functions, so one row shows how the
 * parts of a path fit together.
 */
#include "platform/files/path_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvane::platform {
namespace {

// One path and the four answers expected for it. An absent part and an empty one differ:
// "/out/clip" has no extension, while "/out/clip." has the extension "".
struct PathCase {
    std::string path;
    std::optional<std::string> file_name;
    std::optional<std::string> extension;
    std::optional<std::string> stem;
    std::optional<std::string> parent;
};

const std::optional<std::string> none = std::nullopt;

TEST(PathRules, FinalComponentExtensionStemAndParent) {
    // The last dot parts stem and extension unless it is the first byte of the name: "a.tar.gz"
    // gives "a.tar" and "gz", ".mp4" is all stem, and "..mp4" splits at its second dot. A parent
    // of "" belongs to a bare relative name.
    const PathCase cases[] = {
        {"clip.mp4", "clip.mp4", "mp4", "clip", ""},
        {"/out/clip.mp4", "clip.mp4", "mp4", "clip", "/out"},
        {"/out/clip", "clip", none, "clip", "/out"},
        {"/out/.mp4", ".mp4", none, ".mp4", "/out"},
        {"/out/clip.", "clip.", "", "clip", "/out"},
        {"/out/..mp4", "..mp4", "mp4", ".", "/out"},
        {"/out/a.tar.gz", "a.tar.gz", "gz", "a.tar", "/out"},
        // Trailing and doubled separators are ignored.
        {"/out/clip.mp4/", "clip.mp4", "mp4", "clip", "/out"},
        {"/out//clip.mp4//", "clip.mp4", "mp4", "clip", "/out"},
        {"/a//b.mp4", "b.mp4", "mp4", "b", "/a"},
        {"/clip.mp4", "clip.mp4", "mp4", "clip", "/"},
        {"//clip.mp4", "clip.mp4", "mp4", "clip", "/"},
        {"dir/", "dir", none, "dir", ""},
        // "." and ".." name no file.
        {"/out/..", none, none, none, "/out"},
        {"/out/.", none, none, none, "/out"},
        {"..", none, none, none, ""},
        // A root and an empty path have neither a final component nor a parent.
        {"/", none, none, none, none},
        {"//", none, none, none, none},
        {"", none, none, none, none},
        // A backslash is a file-name byte on Linux, never a separator.
        {"C:\\out\\clip", "C:\\out\\clip", none, "C:\\out\\clip", ""},
        {"C:\\out\\clip.mp4", "C:\\out\\clip.mp4", "mp4", "C:\\out\\clip", ""},
        {"/x/a.b\\c", "a.b\\c", "b\\c", "a", "/x"},
        {"/x/dir.d\\clip", "dir.d\\clip", "d\\clip", "dir", "/x"},
        {"/x/dir.d/clip", "clip", none, "clip", "/x/dir.d"},
        // Blanks are part of the names: nothing is trimmed.
        {" /out/clip.mp4", "clip.mp4", "mp4", "clip", " /out"},
        {"/out/clip.mp4 ", "clip.mp4 ", "mp4 ", "clip", "/out"},
        {"relative/deeper/clip.mkv", "clip.mkv", "mkv", "clip", "relative/deeper"},
    };
    for (const PathCase& c : cases) {
        // The quotes make leading and trailing blanks visible in a failure message.
        SCOPED_TRACE("path \"" + c.path + "\"");
        EXPECT_EQ(path_file_name(c.path), c.file_name);
        EXPECT_EQ(path_extension(c.path), c.extension);
        EXPECT_EQ(path_stem(c.path), c.stem);
        EXPECT_EQ(path_parent(c.path), c.parent);
    }
}

// An empty folder gets no separator, because "/a.mp4" would move the file to the root. A backslash
// does not count as one, so a folder ending in it still gets its slash.
TEST(PathRules, JoinInsertsOneSeparator) {
    EXPECT_EQ(path_join("/tmp", "a.mp4"), "/tmp/a.mp4");
    EXPECT_EQ(path_join("/tmp/", "a.mp4"), "/tmp/a.mp4");
    EXPECT_EQ(path_join("/", "a.mp4"), "/a.mp4");
    EXPECT_EQ(path_join("", "a.mp4"), "a.mp4");
    EXPECT_EQ(path_join("dir\\", "a.mp4"), "dir\\/a.mp4");
}

TEST(PathRules, ANulByteAnywhereIsSeen) {
    EXPECT_FALSE(holds_nul(""));
    EXPECT_FALSE(holds_nul("/media/clip.mkv"));
    // The lengths are given because a string made from the bare literal would end at the first
    // NUL. In the two longer paths 16 counts the NUL: 11 bytes, the NUL and ".mkv", or 15 bytes
    // and the NUL at the very end.
    EXPECT_TRUE(holds_nul(std::string("\0", 1)));
    EXPECT_TRUE(holds_nul(std::string("/media/clip\0.mkv", 16)));
    EXPECT_TRUE(holds_nul(std::string("/media/clip.mkv\0", 16)));
}

// ffmpeg takes a leading "-" for an option and a word before a colon for a protocol. A "./" in
// front rules out both, and an absolute path needs none since it starts with a slash. Blanks and
// quotes stay as they are, with no shell quoting.
TEST(PathRules, FfmpegFormKeepsRelativeNamesFromLookingLikeOptionsOrProtocols) {
    EXPECT_EQ(ffmpeg_path_arg("/tmp/a b/clip.mp4"), "/tmp/a b/clip.mp4");
    EXPECT_EQ(ffmpeg_path_arg("-x.mp4"), "./-x.mp4");
    EXPECT_EQ(ffmpeg_path_arg("pipe:1.mkv"), "./pipe:1.mkv");
    EXPECT_EQ(ffmpeg_path_arg("file:a.mp4"), "./file:a.mp4");
    EXPECT_EQ(ffmpeg_path_arg("封面 \"1\".png"), "./封面 \"1\".png");
}

}  // namespace
}  // namespace orvane::platform
