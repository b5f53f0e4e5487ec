// Smart copy as the cover render's strategy: encode only the opening up to a key frame, copy the
// rest of the video stream. What the cover render calls: it refuses what smart copy cannot do and
// gives the render a work folder of its own.
#pragma once

#include <string>

#include "video/cover_image_check.h"
#include "video/output_file.h"
#include "video/packet_probe.h"
#include "video/render_request.h"
#include "video/source_snapshot.h"
#include "video/tool_choice.h"
#include "video/video_error.h"
#include "video/video_probe.h"

namespace orvane::video {

// The cover render's smart-copy branch, after the probe and the duration checks, with the
// source's reading (read_smart_copy_source) and the outcome of the cover's check
// (check_cover_image, run beside that reading): refuses what it cannot copy, renders in a
// temporary folder of its own (smart_copy_in_work_folder) and removes that folder whatever
// happens; the output goes into `output`, the output's held folder. `inputs` holds the video and
// the cover as the source's reading found them. Runs `tools`, whose ffmpeg the render has found.
VideoResult<void> render_with_smart_copy(const MediaTools& tools, const RenderVideoRequest& request,
                                         const VideoMetadata& metadata, const ListingWithTheRest& source,
                                         const VideoResult<CoverImage>& cover, const OutputFolder& output,
                                         const SourceSnapshot& inputs);

}  // namespace orvane::video
