// The render request most engine tests start from: a hard cut after the cover, the cover filling
// the frame, the sound copied, encoded fast. Tests change the fields their case is about.
#pragma once

#include <string>

#include "video/render_request.h"

namespace orvane::test {

inline video::RenderVideoRequest hard_cut_request(std::string image, std::string video, std::string output,
                                                  const char* strategy, double cover_duration) {
    video::RenderVideoRequest request;
    request.imagePath = std::move(image);
    request.videoPath = std::move(video);
    request.outputPath = std::move(output);
    request.mode = video::read_transition_mode("hardcut");
    request.coverDuration = cover_duration;
    request.imageFitMode = video::read_image_fit("cover");
    request.renderStrategy = video::read_render_strategy(strategy);
    request.audioStrategy = video::read_audio_strategy("copy");
    request.preset = "ultrafast";
    request.crf = 23;
    return request;
}

}  // namespace orvane::test
