/*
 * Checks how a cover's decoder is picked from its leading bytes, which FFmpeg arguments try to
 * decode one picture from it, and how the failure is worded. Everything works on strings, so no
 * file is read and FFmpeg does not run.
 */
#include "video/cover_image_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::video {
namespace {

// The decoder comes from the bytes a file starts with, whatever its name says.
TEST(CoverImageDecoder, BySignature) {
    // Heads with a zero byte inside are given their length, because a string built from a plain
    // literal ends at the first zero: the TIFF head would shrink from four bytes to three.
    const struct {
        std::string name;
        std::string head;
        std::optional<std::string> decoder;
    } cases[] = {
        {"JPEG", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), "mjpeg"},
        {"PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "png"},
        {"GIF 89a", "GIF89a\x40\x00", "gif"},
        {"GIF 87a", "GIF87a", "gif"},
        {"WebP", std::string("RIFF\x24\x00\x00\x00WEBPVP8 ", 16), "webp"},
        {"BMP", std::string("BM\x36\x00\x0C\x00", 6), "bmp"},
        // A RIFF file that holds no WebP (a WAV sound).
        {"WAV", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), std::nullopt},
        {"empty", "", std::nullopt},
        {"cut short", std::string("\x89PNG\r\n", 6), std::nullopt},
        {"GIF cut short", "GIF8", std::nullopt},
        {"TIFF", std::string("II*\0", 4), std::nullopt},
        {"text", "hello world", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cover_image_decoder(c.head), c.decoder) << c.name;
}

TEST(CoverImageCheckArgs, TheRendersInputWithoutTheLoop) {
    using Args = std::vector<std::string>;
    // The decoder follows the argument, not the .png name, and stands before -i so that it applies
    // to the input.
    EXPECT_EQ(cover_image_check_args("/c/a.png", std::string("mjpeg")),
              (Args{"-hide_banner", "-xerror", "-f", "image2", "-c:v", "mjpeg", "-pattern_type", "none", "-i",
                    "/c/a.png", "-frames:v", "1", "-f", "null", "-"}));
    // Without a decoder, -c:v is left out. A name starting with a dash gets "./" in front, so it
    // cannot look like an option.
    EXPECT_EQ(cover_image_check_args("-a.tif"),
              (Args{"-hide_banner", "-xerror", "-f", "image2", "-pattern_type", "none", "-i", "./-a.tif", "-frames:v",
                    "1", "-f", "null", "-"}));
}

TEST(CoverUnreadableText, NamesTheFile) {
    EXPECT_EQ(cover_unreadable_text("/封面/a b.jpg"), "cover cannot be read as an image: /封面/a b.jpg");
}

}  // namespace
}  // namespace orvane::video
