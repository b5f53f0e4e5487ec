// Smart copy: encode only the opening up to a key frame, copy the rest of the video stream.
#pragma once

#include <string>
#include <vector>

#include "video/output_file.h"
#include "video/packet_probe.h"
#include "video/render_request.h"
#include "video/source_snapshot.h"
#include "video/video_error.h"
#include "video/video_probe.h"

namespace orvane::video {

// Smart copy reads its source once: one ffprobe run whose answer holds what the video probe
// (size, rate, duration), the codec check (codec and colour) and the split (every packet's times
// and key flag) each need. It stands in for the video probe and fails as that does.
std::vector<std::string> smart_copy_source_arguments(const std::string& video_path);
// The answer's packet listing, and its streams and format for the video and codec readers.
VideoResult<ListingWithTheRest> read_smart_copy_source(const std::string& video_path);

// The cover render's smart-copy branch, after the probe and the duration checks, with the
// source's reading and the outcome of the cover's check (check_cover_image_decodes, run beside
// that reading): refuses what it cannot copy, renders in a temporary folder of its own and
// removes that folder whatever happens; the output goes into `output`, the output's held folder.
// `inputs` holds the video and the cover as the source's reading found them.
VideoResult<void> render_with_smart_copy(const std::string& ffmpeg, const RenderVideoRequest& request,
                                         const VideoMetadata& metadata, const ListingWithTheRest& source,
                                         const VideoResult<void>& cover_decodes, const OutputFolder& output,
                                         const SourceSnapshot& inputs);

}  // namespace orvane::video
