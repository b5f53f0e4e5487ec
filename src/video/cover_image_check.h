// Checks that the cover image decodes before a render loops it: FFmpeg's looping image input
// retries an undecodable image forever instead of failing. The image is read by what it holds,
// not by its name: a JPEG saved as .png opens in every image viewer, so it renders here too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "video/video_error.h"

namespace orvane::video {

// What the check found the cover to be.
struct CoverImage {
    // FFmpeg's decoder for what the file holds ("mjpeg", "png", "gif", "webp", "bmp"); none for
    // any other content, which FFmpeg then reads as its extension says.
    std::optional<std::string> decoder;
};

// The decoder for an image whose file begins with `head` (its first bytes), by their signature.
std::optional<std::string> cover_image_decoder(std::string_view head);

// Decodes one frame of the image with `decoder` (where given) and discards it.
std::vector<std::string> cover_image_check_args(const std::string& image_path,
                                                const std::optional<std::string>& decoder = std::nullopt);

// "cover cannot be read as an image: {image_path}"
std::string cover_unreadable_text(const std::string& image_path);

// Reads the image's first bytes and decodes its first frame; FfmpegFailed with
// cover_unreadable_text when it cannot be read or does not decode (an empty file included).
VideoResult<CoverImage> check_cover_image(const std::string& ffmpeg, const std::string& image_path);

}  // namespace orvane::video
