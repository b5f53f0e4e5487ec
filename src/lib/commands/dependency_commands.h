// "check_dependencies" and "probe_video_cmd": prepare the media tools (downloading them when
// needed), then report whether they are usable, or probe one video.
#pragma once

#include <optional>
#include <string>

#include "lib/app_handle.h"
#include "lib/dispatcher.h"
#include "lib/provisioning.h"
#include "lib/result_records.h"
#include "video/video_probe.h"

namespace orvane {

struct ProbeVideoResult {
    bool success = false;
    std::optional<video::VideoMetadata> metadata;
    std::optional<std::string> error;
};

// {"success":…,"metadata":{…} or null,"error":"…" or null}
Json to_json(const ProbeVideoResult& record);

// The bodies, with the provisioning settings given (the commands use the build's).
DependencyStatus check_dependencies(const AppHandle& app, const ProvisioningSettings& settings);
ProbeVideoResult probe_video_cmd(const AppHandle& app, const ProvisioningSettings& settings,
                                 const std::string& video_path);

// The page commands: "check_dependencies" takes no argument; "probe_video_cmd" reads "videoPath".
CommandAnswer check_dependencies_command(const PageCall& call);
CommandAnswer probe_video_command(const PageCall& call);

}  // namespace orvane
