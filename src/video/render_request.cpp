#include "video/render_request.h"

#include <filesystem>
#include <system_error>

#include "platform/files/path_rules.h"
#include "platform/text/unicode_trim.h"

namespace orvane::video {

using platform::path_extension;
using platform::path_parent;
using platform::trim_unicode_white_space;

TransitionMode read_transition_mode(std::string_view text) {
    if (text == "hardcut") return TransitionMode::HardCut;
    if (text == "crossfade") return TransitionMode::Crossfade;
    return TransitionMode::Unknown;
}

ImageFit read_image_fit(std::string_view text) {
    if (text == "blur") return ImageFit::Blur;
    if (text == "contain") return ImageFit::Contain;
    return ImageFit::Cover;
}

RenderStrategy read_render_strategy(std::string_view text) {
    return text == "smart_copy" ? RenderStrategy::SmartCopy : RenderStrategy::FullReencode;
}

AudioStrategy read_audio_strategy(std::string_view text) {
    return text == "aac" ? AudioStrategy::Aac : AudioStrategy::Copy;
}

VideoResult<double> validate_cover_and_transition(const RenderVideoRequest& request,
                                                  const VideoMetadata& metadata) {
    const double cover = request.coverDuration;
    // Written as negated "greater than" so that a NaN duration is refused rather than let through.
    if (!(cover > 0)) return std::unexpected(VideoError::invalid_duration("cover_duration must be greater than 0"));
    if (!(cover < metadata.duration))
        return std::unexpected(VideoError::invalid_duration("cover_duration must be less than video duration"));
    if (request.mode != TransitionMode::Crossfade) return 0.0;
    const double transition = request.transitionDuration;
    if (!(transition > 0))
        return std::unexpected(
            VideoError::invalid_duration("transition_duration must be greater than 0 for crossfade mode"));
    if (!(transition < cover))
        return std::unexpected(VideoError::invalid_duration("transition_duration must be less than cover_duration"));
    return transition;
}

VideoResult<void> check_output_path(const std::string& output_path) {
    if (trim_unicode_white_space(output_path).empty())
        return std::unexpected(VideoError::invalid_output_path("output_path is empty"));
    if (!path_extension(output_path))
        return std::unexpected(
            VideoError::invalid_output_path("output_path must include a file extension (e.g. .mp4)"));
    return {};
}

VideoResult<void> create_output_parent(const std::string& output_path) {
    const std::optional<std::string> parent = path_parent(output_path);
    if (!parent || parent->empty()) return {};
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(*parent), error);
    if (error) return std::unexpected(VideoError::io(platform::OsError::from_errno(error.value())));
    return {};
}

}  // namespace orvane::video
