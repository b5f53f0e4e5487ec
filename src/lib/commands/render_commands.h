// "render_video_cmd" and "render_hires_audio_cmd": provision the tools, check that the output
// folder may be written, then render a cover video or replace the audio by a HiRes track.
#pragma once

#include <string>

#include "lib/app_handle.h"
#include "lib/dispatcher.h"
#include "lib/provisioning.h"
#include "lib/result_records.h"
#include "video/render_request.h"

namespace orvane {

struct RenderHiresAudioRequest {
    std::string videoPath;
    std::string outputPath;
    bool overwriteOriginal = false;
    bool forceUpsample = false;
};

// The bodies, with the provisioning settings given (the commands use the build's).
RenderResult render_video_cmd(const AppHandle& app, const ProvisioningSettings& settings,
                              video::RenderVideoRequest request);
RenderResult render_hires_audio_cmd(const AppHandle& app, const ProvisioningSettings& settings,
                                    RenderHiresAudioRequest request);

// The arguments in the order they are read; the first one missing or of another type rejects.
std::expected<video::RenderVideoRequest, std::string> read_render_video_request(const PageCall& call);
std::expected<RenderHiresAudioRequest, std::string> read_render_hires_audio_request(const PageCall& call);

CommandAnswer render_video_command(const PageCall& call);
CommandAnswer render_hires_audio_command(const PageCall& call);

}  // namespace orvane
