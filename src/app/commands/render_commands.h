// "render_video_cmd" and "render_hires_audio_cmd": provision the tools, check that the output
// folder may be written, then render a cover video or replace the audio by a HiRes track.
#pragma once

#include <string>

#include "app/dispatcher.h"
#include "app/result_records.h"
#include "video/render_request.h"

namespace orvane {

struct RenderHiresAudioRequest {
    std::string videoPath;
    std::string outputPath;
    bool overwriteOriginal = false;
    bool forceUpsample = false;
};

// The arguments in the order they are read; the first one missing or of another type rejects.
std::expected<video::RenderVideoRequest, std::string> read_render_video_request(const PageCall& call);
std::expected<RenderHiresAudioRequest, std::string> read_render_hires_audio_request(const PageCall& call);

// Both answer a `RenderResult`; the tools come from the context's download settings and the
// output folder must be authorized in the context's application folders.
CommandAnswer render_video_command(const CommandContext& context, const PageCall& call);
CommandAnswer render_hires_audio_command(const CommandContext& context, const PageCall& call);

}  // namespace orvane
