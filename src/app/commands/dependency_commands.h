// "check_dependencies" and "probe_video_cmd": prepare the media tools (downloading them when
// needed), then report whether they are usable, or probe one video.
#pragma once

#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "app/result_records.h"
#include "video/video_probe.h"

namespace orvane {

struct ProbeVideoResult {
    bool success = false;
    std::optional<video::VideoMetadata> metadata;
    std::optional<std::string> error;
};

// {"success":…,"metadata":{…} or null,"error":"…" or null}
Json to_json(const ProbeVideoResult& record);

// The page commands, with the context's application folders and download settings:
// "check_dependencies" takes no argument and answers a `DependencyStatus`; "probe_video_cmd"
// reads "videoPath" and answers a `ProbeVideoResult`.
CommandAnswer check_dependencies_command(const CommandContext& context, const PageCall& call);
CommandAnswer probe_video_command(const CommandContext& context, const PageCall& call);

}  // namespace orvane
