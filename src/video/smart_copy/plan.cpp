#include "video/smart_copy/plan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "video/render_request.h"

namespace orvane::video {

namespace {

// A key frame up to this much before the cover's end counts as lying at it.
constexpr double kSplitTolerance = 0.0001;
// Key-frame and packet times are both written by ffprobe with six decimals; they name the same
// frame when this close.
constexpr double kSameFrame = 0.0005;

}  // namespace

double frame_length(double fps) { return 1.0 / std::max(fps, 1.0); }

std::string seconds_text(double seconds) { return fmt::format("{:.3f}", seconds); }

bool picture_ends_before_cover(double picture_end, double cover, double fps) {
    // Half a frame: the frame that starts at the cover must be there, not only a sliver of one.
    return picture_end < cover + frame_length(fps) / 2;
}

std::string early_picture_end_text(double cover, double picture_end, double claimed) {
    return fmt::format("smart_copy 需要源视频在封面结束（{} 秒）之后仍有画面，但源视频的画面在 {} 秒处就结束了"
                       "（文件标称 {} 秒），文件可能没有下载完整",
                       seconds_text(cover), seconds_text(picture_end), seconds_text(claimed));
}

std::string late_picture_text(double fade_start, double first_picture) {
    return fmt::format("smart_copy 的交叉淡化从 {} 秒开始，但源视频的画面到 {} 秒才出现，无法淡入；请改用完整重编码",
                       seconds_text(fade_start), seconds_text(first_picture));
}

bool fade_lacks_pictures(double first_picture, double fade_start, double fps) {
    // A half frame rounds up; the small margins keep decimal times from landing a hair either side.
    const double first_frame = std::floor(first_picture * fps + 0.5 + 0.000001);
    const double needed_frame = std::ceil(fade_start * fps - 0.000001);
    return first_frame > needed_frame;
}

void set_intro_length(SplitPlan& plan, double fps) {
    if (!std::isfinite(fps) || !(fps > 0)) {
        const double frames = std::round(plan.split * fps);
        plan.intro_frames = std::isfinite(frames) && frames > 0 ? static_cast<std::size_t>(frames) : 0;
        plan.intro_end = plan.split;
        return;
    }
    // Decimal times land a hair either side of a frame's start.
    const double frames = std::max(std::floor(plan.split * fps + 0.001), 0.0);
    plan.intro_frames = static_cast<std::size_t>(frames);
    // FFmpeg's trim rounds its times to the frames' time base: the first frame left out starts
    // exactly there.
    plan.intro_end = frames / fps;
}

VideoResult<SplitPlan> plan_split(const std::vector<double>& keyframe_times, const PacketListing& source,
                                  double cover, double fps) {
    const double origin = source.origin();
    const StreamEntry* video = source.first_stream("video");
    std::vector<const PacketEntry*> packets;
    if (video != nullptr)
        for (const PacketEntry& packet : source.packets)
            if (packet.stream_index == video->index && packet.pts) packets.push_back(&packet);

    // The earliest presentation time among the packets that follow each one in decoding order.
    std::vector<double> later_min(packets.size() + 1, std::numeric_limits<double>::infinity());
    for (std::size_t i = packets.size(); i-- > 0;) later_min[i] = std::min(later_min[i + 1], *packets[i]->pts);

    // The tail's and the opening's runs read the picture alone.
    const double shift = video != nullptr ? source.origin_when_reading({video->index}) - origin : 0.0;

    // Where a frame of the source ends, in the container's time.
    const auto frame_end = [&](const PacketEntry& packet) {
        const double length = packet.duration && *packet.duration > 0 ? *packet.duration : frame_length(fps);
        return *packet.pts - origin + length;
    };

    // Where the picture ends: a container that counts a longer sound, or keeps no length per stream
    // (Matroska), lets a cover through the probe's check that the picture itself does not outlast.
    // Only a listing of every packet shows that end.
    if (!source.unread && !packets.empty()) {
        double picture_end = 0;
        for (const PacketEntry* packet : packets) picture_end = std::max(picture_end, frame_end(*packet));
        if (!(cover < picture_end)) return std::unexpected(VideoError::invalid_duration(std::string(kCoverNotShorterText)));
    }

    for (const double absolute : keyframe_times) {
        const double t = absolute - origin;
        if (t + kSplitTolerance < cover) continue;
        // The key packet of this frame, and whether the tail can start with it.
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            if (packets[i]->key && std::fabs(*packets[i]->pts - absolute) < kSameFrame) {
                found = i;
                break;
            }
        }
        if (!found) continue;
        const PacketEntry& key = *packets[*found];
        if (later_min[*found + 1] < *key.pts - 0.000001) continue;  // leading pictures: open GOP

        SplitPlan plan;
        plan.split = *key.pts - origin;
        plan.key_time = *key.pts;
        for (const PacketEntry& packet : source.packets) {
            if (&packet == &key) break;
            if (packet.stream_index == video->index) ++plan.packets_before_tail;
        }
        plan.needs_bridge = plan.split > cover + frame_length(fps);
        const double decode_time = (key.dts ? *key.dts : *key.pts) - origin;
        plan.tail_from = decode_time - shift - kSameFrame;
        plan.source_shift = shift;
        plan.tail_frames = packets.size() - *found;
        plan.tail_end = plan.split;
        for (std::size_t i = *found; i < packets.size(); ++i) plan.tail_end = std::max(plan.tail_end, frame_end(*packets[i]));
        set_intro_length(plan, fps);
        return plan;
    }

    // No key frame from which a copy decodes whole follows the cover (a single key frame, or open
    // GOPs throughout): the opening runs on to the picture's end and nothing is copied.
    SplitPlan plan;
    plan.split = cover;
    for (const PacketEntry* packet : packets) plan.split = std::max(plan.split, frame_end(*packet));
    plan.needs_bridge = plan.split > cover + frame_length(fps);
    plan.source_shift = shift;
    plan.tail_end = plan.split;
    // Nothing follows the opening to end it at the split: it runs to the picture's end as the full
    // re-encode's does, FFmpeg rounding it to the nearest frame.
    plan.intro_end = plan.split;
    const double frames = std::round(plan.split * std::max(fps, 0.0));
    plan.intro_frames = std::isfinite(frames) ? static_cast<std::size_t>(frames) : 0;
    return plan;
}

}  // namespace orvane::video
