// Checks that the cover image decodes before a render loops it: FFmpeg's looping image input
// retries an undecodable image forever instead of failing.
#pragma once

#include <string>
#include <vector>

#include "video/video_error.h"

namespace orvane::video {

// Decodes one frame of the image and discards it.
std::vector<std::string> cover_image_check_args(const std::string& image_path);

// FfmpegFailed with FFmpeg's text when the image does not decode.
VideoResult<void> check_cover_image_decodes(const std::string& ffmpeg, const std::string& image_path);

}  // namespace orvane::video
