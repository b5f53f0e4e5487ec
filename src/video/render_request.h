// The parameters of one cover render and the checks that stand before the first FFmpeg run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The refusal of a cover that is not shorter than the picture it is laid over.
inline constexpr std::string_view kCoverNotShorterText = "cover_duration must be less than video duration";

// The effective transition: transitionDuration for a crossfade, 0.0 for every other mode.
VideoResult<double> validate_cover_and_transition(const RenderVideoRequest& request,
                                                  const VideoMetadata& metadata);

// Whether the audio strategy "copy" can carry every sound of the source (`audio_codecs`, as
// ffprobe names them) into the container FFmpeg `ffmpeg_major` writes for `output_path`; refused
// before any run with one line that names the codec and the remedy. Only what that FFmpeg is known
// to refuse is refused: an FFmpeg of another version is refused only what 5 and 7 both refuse.
VideoResult<void> check_audio_copy(const RenderVideoRequest& request, const std::vector<std::string>& audio_codecs,
                                   std::uint32_t ffmpeg_major);

// Whether FFmpeg `ffmpeg_major` refuses to copy a sound of `codec` into a file of `extension`.
bool audio_copy_refused(std::string_view extension, std::string_view codec, std::uint32_t ffmpeg_major);

std::string audio_copy_refused_text(std::string_view codec, std::string_view extension);

VideoResult<void> check_output_path(const std::string& output_path);

VideoResult<void> create_output_parent(const std::string& output_path);

}  // namespace orvane::video
