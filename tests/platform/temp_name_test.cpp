// Temporary names: beside a final path, and of this process and this moment.
#include "platform/temp_name.h"

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace orvane::platform {
namespace {

using ::testing::StartsWith;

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
    EXPECT_EQ(temp_sibling_path_at("x.mkv", "t", "e", 1, big), ".x_t_1_1267650600228229401496703205376.e");
    EXPECT_EQ(temp_sibling_path_at("x.mkv", "t", "e", 1, 0), ".x_t_1_0.e");
}

TEST(TempSibling, UsesThisProcessAndTheClock) {
    const auto before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string path = temp_sibling_path("/media/clip.mkv", "hires_audio", "flac");
    const auto after = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string prefix = "/media/.clip_hires_audio_" + std::to_string(::getpid()) + "_";
    ASSERT_THAT(path, StartsWith(prefix));
    ASSERT_TRUE(path.ends_with(".flac"));
    const std::string time = path.substr(prefix.size(), path.size() - prefix.size() - 5);
    const long long nanoseconds = std::stoll(time);
    EXPECT_GE(nanoseconds, before);
    EXPECT_LE(nanoseconds, after);
}

}  // namespace
}  // namespace orvane::platform
