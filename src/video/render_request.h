// The parameters of one cover render and the checks that stand before the first FFmpeg run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "video/video_error.h"
#include "video/video_probe.h"

namespace orvane::video {

// The request's choices, read once from the page's texts. Each text is compared byte for byte and
// case-sensitively; every other text takes the default value.
// How the cover passes into the video: "hardcut", "crossfade", or any other text (which the full
// re-encode renders as a crossfade of no length and smart copy refuses).
enum class TransitionMode { HardCut, Crossfade, Unknown };
// How the image is fitted into the frame: "blur", "contain", anything else fills and crops.
enum class ImageFit { Cover, Contain, Blur };
// "smart_copy", anything else re-encodes the whole video.
enum class RenderStrategy { FullReencode, SmartCopy };
// "aac" re-encodes the audio, anything else copies it.
enum class AudioStrategy { Copy, Aac };

TransitionMode read_transition_mode(std::string_view text);
ImageFit read_image_fit(std::string_view text);
RenderStrategy read_render_strategy(std::string_view text);
AudioStrategy read_audio_strategy(std::string_view text);

// Field names follow the page's JSON keys.
struct RenderVideoRequest {
    std::string imagePath;
    std::string videoPath;
    std::string outputPath;
    TransitionMode mode = TransitionMode::Unknown;
    double coverDuration = 0;
    double transitionDuration = 0;
    ImageFit imageFitMode = ImageFit::Cover;
    RenderStrategy renderStrategy = RenderStrategy::FullReencode;
    AudioStrategy audioStrategy = AudioStrategy::Copy;
    std::string preset;
    std::uint32_t crf = 0;
};

// The effective transition: transitionDuration for a crossfade, 0.0 for every other mode.
VideoResult<double> validate_cover_and_transition(const RenderVideoRequest& request,
                                                  const VideoMetadata& metadata);

VideoResult<void> check_output_path(const std::string& output_path);

VideoResult<void> create_output_parent(const std::string& output_path);

}  // namespace orvane::video
