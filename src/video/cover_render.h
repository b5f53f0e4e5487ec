// The cover render: a new video whose first seconds show the cover image, passing into the video
// by a hard cut or a crossfade, made by a full re-encode or by smart copy.
#pragma once

#include <optional>
#include <string>

#include "platform/files/file_identity.h"
#include "video/render_request.h"
#include "video/tool_choice.h"
#include "video/video_error.h"

namespace orvane::video {

// Checks the inputs and the output path, probes the video, checks the durations and renders.
// Gives the request's outputPath exactly as sent. Blocks while FFmpeg and ffprobe run. With
// `authorized_folder`, the output's folder must be that one (see OutputFolder); the render works
// inside it by handle, and the output appears there only once the render has succeeded. Every
// run of the render, probes included, runs one of `tools`.
VideoResult<std::string> render_video(const MediaTools& tools, RenderVideoRequest request,
                                      std::optional<platform::FileIdentity> authorized_folder = std::nullopt);
// The same with the tools chosen for this render alone.
VideoResult<std::string> render_video(RenderVideoRequest request,
                                      std::optional<platform::FileIdentity> authorized_folder = std::nullopt);

}  // namespace orvane::video
