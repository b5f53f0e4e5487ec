#include "support/frame_listing.h"

#include <algorithm>
#include <cmath>

#include "platform/process/child_process.h"
#include "support/media_fixtures.h"
#include "video/decimal.h"
#include "video/json_records.h"
#include "video/smart_copy_render.h"

namespace orvane::test {

namespace {

using namespace video::json_records;

const RecordShape kFrameItem{"FrameItem", {{"best_effort_timestamp_time", FieldKind::Text}}};
const RecordShape kFramesOutput{"FramesOutput", {{"frames", FieldKind::OptionalList, &kFrameItem}}};

FrameItem to_frame_item(Node& node) { return FrameItem{take_text(node, 0)}; }

}  // namespace

std::expected<FramesOutput, video::JsonReadError> parse_frames_output(std::string_view text) {
    auto root = read_record(kFramesOutput, text);
    if (!root) return std::unexpected(std::move(root.error()));
    return FramesOutput{take_list<FrameItem>(**root, 0, to_frame_item)};
}

std::expected<FramesOutput, std::string> probe_keyframes(const std::string& video) {
    auto outcome = platform::run_child(tool_on_path("ffprobe"),
                                       {"-v", "error", "-select_streams", "v:0", "-skip_frame", "nokey", "-show_frames",
                                        "-show_entries", "frame=best_effort_timestamp_time", "-of", "json", video});
    if (!outcome || !outcome->succeeded()) return std::unexpected("ffprobe failed: " + (outcome ? outcome->standard_error : ""));
    auto parsed = parse_frames_output(outcome->standard_output);
    if (!parsed) return std::unexpected("unreadable frame listing");
    return std::move(*parsed);
}

std::vector<double> decoded_keyframe_times(const FramesOutput& frames) {
    std::vector<double> times;
    if (!frames.frames) return times;
    for (const FrameItem& frame : *frames.frames) {
        if (!frame.best_effort_timestamp_time) continue;
        const auto value = video::parse_decimal(*frame.best_effort_timestamp_time);
        if (!value) continue;
        if (std::isfinite(*value) && *value >= 0) times.push_back(*value);
    }
    std::stable_sort(times.begin(), times.end());
    video::dedup_keyframe_times(times);
    return times;
}

}  // namespace orvane::test
