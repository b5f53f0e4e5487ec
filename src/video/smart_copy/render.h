// The smart-copy render in its work folder: the opening (cover image, crossfade, bridge to a key
// frame) encoded anew, the rest of the source's video copied packet for packet, the two joined in
// the run that adds the source's audio, and the result checked against the source before it
// replaces the output.
#pragma once

#include <string>

#include "video/codec_probe.h"
#include "video/cover_image_check.h"
#include "video/output_file.h"
#include "video/packet_probe.h"
#include "video/render_request.h"
#include "video/source_snapshot.h"
#include "video/tool_choice.h"
#include "video/video_error.h"
#include "video/video_probe.h"

namespace orvane::video {

// "{system temp}/orvane-smart-copy-{pid}-{nanoseconds since 1970}"; not created here.
// Only its test calls it (the strategy makes the folder itself): it pins the name the start-up cleanup of work folders recognises.
std::string smart_copy_temp_dir();

// Renders into `work_folder` (which exists) from the source's packet listing `source` and writes
// the output into `output`, the output's held folder; on any failure the output path keeps
// whatever stood there before. Every run reads the files `inputs` holds as the listing found
// them: a change of one before a run or before the result is put in place fails the render.
// `cover_image` is what the cover's check found it to hold. Every run is of `tools`.
VideoResult<void> smart_copy_in_work_folder(const MediaTools& tools, const RenderVideoRequest& request,
                                            const VideoMetadata& metadata, const VideoCodecInfo& codec,
                                            ListingWithTheRest reading, const std::string& work_folder,
                                            const OutputFolder& output, const SourceSnapshot& inputs,
                                            const CoverImage& cover_image = {});

}  // namespace orvane::video
