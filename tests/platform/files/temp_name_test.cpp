// Temporary names: beside a final path, and of this process and this moment.
#include "platform/files/temp_name.h"

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace orvane::platform {
namespace {

using ::testing::StartsWith;

// The extension comes from the caller and not from the path, so a flac can stand beside an mkv.
// The stem loses only its last extension, so "b.c.MKV" keeps "b.c". A root or an empty path has
// neither stem nor parent, and "output" and "." take their places.
TEST(TempSibling, NamesADotFileBesideTheFinalPath) {
    struct Case {
        const char* path;
        const char* tag;
        const char* ext;
        const char* expected;
    };
    const Case cases[] = {
        {"/media/clip.mkv", "hires_audio", "flac", "/media/.clip_hires_audio_4242_17.flac"},
        {"/media/clip.mkv", "hires_output", "mkv", "/media/.clip_hires_output_4242_17.mkv"},
        {"clip.mkv", "hires_audio", "flac", ".clip_hires_audio_4242_17.flac"},
        {"/clip.mkv", "hires_audio", "flac", "/.clip_hires_audio_4242_17.flac"},
        {"a/b.c.MKV", "hires_output", "MKV", "a/.b.c_hires_output_4242_17.MKV"},
        {"a/clip.mkv ", "hires_output", "mkv ", "a/.clip_hires_output_4242_17.mkv "},
        {"a//clip.mkv//", "hires_audio", "flac", "a/.clip_hires_audio_4242_17.flac"},
        {"/", "hires_audio", "flac", "./.output_hires_audio_4242_17.flac"},
        {"", "hires_audio", "flac", "./.output_hires_audio_4242_17.flac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(temp_sibling_path_at(c.path, c.tag, c.ext, 4242, 17), c.expected);
    }
    // The time is a 128-bit count and is written in full.
    const unsigned __int128 big = static_cast<unsigned __int128>(1) << 100;
    // The low 64 bits of this number are all zero, so a count narrowed to 64 bits on the way would
    // be written as 0 and be noticed.
    EXPECT_EQ(temp_sibling_path_at("x.mkv", "t", "e", 1, big), ".x_t_1_1267650600228229401496703205376.e");
    EXPECT_EQ(temp_sibling_path_at("x.mkv", "t", "e", 1, 0), ".x_t_1_0.e");
}

// The clock cannot be fixed for this call, so it is read before and after, and the time in the
// name has to lie between the two readings.
TEST(TempSibling, UsesThisProcessAndTheClock) {
    const auto before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string path = temp_sibling_path("/media/clip.mkv", "hires_audio", "flac");
    const auto after = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string prefix = "/media/.clip_hires_audio_" + std::to_string(::getpid()) + "_";
    ASSERT_THAT(path, StartsWith(prefix));
    ASSERT_TRUE(path.ends_with(".flac"));
    // The 5 is the length of ".flac"; what lies between the prefix and the extension is the time
    // alone.
    const std::string time = path.substr(prefix.size(), path.size() - prefix.size() - 5);
    // Nanoseconds since 1970 fit into a signed 64-bit number until the year 2262, so stoll has
    // room enough.
    const long long nanoseconds = std::stoll(time);
    EXPECT_GE(nanoseconds, before);
    EXPECT_LE(nanoseconds, after);
}

}  // namespace
}  // namespace orvane::platform

namespace orvane::platform {
namespace {

// A long title (76 Chinese characters, 228 bytes) or a name of the full 255 bytes: the name
// beside it still fits, keeps the tag, the id, the time and the extension whole, and cuts the
// stem only between characters.
TEST(TempSibling, FitsTheNameLimitWhateverTheOutputIsCalled) {
    std::string chinese;
    for (int i = 0; i < 76; ++i) chinese += "视";
    struct Case {
        std::string stem;
        const char* tag;
        const char* ext;
    };
    // With ".mp4" the 251 letters make a final name of exactly 255 bytes, so the longer temporary
    // name has to shorten them. The two-byte "é" sits at the end, where the cut falls, so what is
    // kept still consists of three-byte characters. The last stem fits uncut.
    const Case cases[] = {
        {chinese, "cover_output", "mp4"},
        {chinese, "hires_audio", "flac"},
        {chinese + "é", "hires_output", "MKV"},
        {std::string(251, 'a'), "cover_output", "mp4"},
        {"short", "cover_output", "mp4"},
    };
    const unsigned __int128 time = static_cast<unsigned __int128>(1766000000123456789ull);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem.size());
        const std::string path = temp_sibling_path_at("/media/" + c.stem + ".mp4", c.tag, c.ext, 4194304, time);
        const std::string name = path.substr(std::string("/media/").size());
        EXPECT_LE(name.size(), kFileNameMax);
        const std::string rest = std::string("_") + c.tag + "_4194304_1766000000123456789." + c.ext;
        ASSERT_TRUE(name.ends_with(rest)) << name;
        // Drops the leading dot and the fixed tail, which leaves the part of the stem that was
        // kept.
        const std::string kept = name.substr(1, name.size() - 1 - rest.size());
        EXPECT_TRUE(c.stem.starts_with(kept));
        // Whole characters only, and no more cut than the limit needs.
        EXPECT_EQ(kept.size() % (c.stem[0] == 'a' || c.stem == "short" ? 1 : 3), 0u);
        // In the first row the tail has 45 bytes, which leaves 255 - 1 - 45 = 209 for the stem.
        // Whole characters fill 207 of them, and 207 + 3 = 210 passes. One character fewer would
        // give 204 + 3 = 207 and fail.
        EXPECT_GT(kept.size() + 3, std::min(c.stem.size(), kFileNameMax - 1 - rest.size()));
        // However much of the stem was cut, the id and the time must still be readable from the
        // name.
        const auto owner = temp_sibling_owner(name, c.tag);
        ASSERT_TRUE(owner.has_value());
        EXPECT_EQ(owner->process_id, 4194304u);
        // Compared inside EXPECT_TRUE so that no 128-bit number has to be printed, as the standard
        // streams have no operator for one.
        EXPECT_TRUE(owner->nanoseconds == time);
    }
}

TEST(TempSibling, OwnersAreReadOnlyFromNamesOfTheirPattern) {
    EXPECT_TRUE(temp_sibling_owner(".clip_hires_audio_4242_17.flac", "hires_audio").has_value());
    // The stem may be empty, or hold underscores of its own: in the next name "a_b_c" is all stem.
    // A time of 0 is accepted, although an id of 0 is not.
    EXPECT_TRUE(temp_sibling_owner("._hires_audio_4242_17.flac", "hires_audio").has_value());
    EXPECT_TRUE(temp_sibling_owner(".a_b_c_cover_output_1_0.mp4", "cover_output").has_value());
    // A name accepted by mistake could be taken for a leftover and deleted, so the pattern is
    // strict. The last entry differs from the accepted "._hires_audio_4242_17.flac" by a single
    // underscore.
    const char* const not_ours[] = {
        "clip_hires_audio_4242_17.flac",    // no leading dot
        ".clip_hires_audio_4242_17",        // no extension
        ".clip_hires_output_4242_17.flac",  // another tag
        ".clip_hires_audio_42x2_17.flac",   // not a number
        ".clip_hires_audio_4242_.flac",     // no time
        ".clip_hires_audio__17.flac",       // no id
        ".clip_hires_audio_0_17.flac",      // no process has id 0
        ".clip_hires_audio_04242_17.flac",  // not as the program writes numbers
        ".hires_audio_4242_17.flac",        // the tag must follow "_"
    };
    for (const char* name : not_ours) EXPECT_FALSE(temp_sibling_owner(name, "hires_audio").has_value()) << name;

    // A work folder's name is the prefix, the id, "-" and the time, with nothing after it. A
    // missing time and a trailing "x" are therefore both refused.
    const auto folder = private_folder_owner("orvane-smart-copy-4242-1766000000123456789", "orvane-smart-copy-");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->process_id, 4242u);
    EXPECT_FALSE(private_folder_owner("orvane-smart-copy-4242", "orvane-smart-copy-").has_value());
    EXPECT_FALSE(private_folder_owner("orvane-smart-copy-4242-17x", "orvane-smart-copy-").has_value());
    EXPECT_FALSE(private_folder_owner("orvane-tool-files-4242-17", "orvane-smart-copy-").has_value());
    // The program's own names, read back.
    const std::string own = private_folder_path("orvane-smart-copy-");
    // The owner is read from a bare name, so the folders in front are cut off. Without a slash,
    // rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string.
    const auto mine = private_folder_owner(own.substr(own.rfind('/') + 1), "orvane-smart-copy-");
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ(mine->process_id, static_cast<unsigned long>(::getpid()));
}

}  // namespace
}  // namespace orvane::platform
