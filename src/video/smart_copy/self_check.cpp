#include "video/smart_copy/self_check.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "video/smart_copy/rotation.h"

namespace orvane::video {

namespace {

// Millisecond time bases (Matroska) round every time by up to half a millisecond.
constexpr double kTimeSlack = 0.002;
constexpr double kCheckMargin = kSelfCheckMargin;

VideoError check_failed(const std::string& detail) { return smart_copy_check_failed(detail); }

}  // namespace

VideoError smart_copy_check_failed(const std::string& detail) {
    return VideoError::ffmpeg_failed(fmt::format("smart_copy 输出自检失败: {}；请改用完整重编码", detail));
}

SelfCheckReading self_check_reading(const SplitPlan& plan, const std::vector<double>& keyframe_times,
                                    const PacketListing& source) {
    const double origin = source.origin();
    // The seek for the end lands on the key frame at or before it: at most the longest stretch
    // between two key frames (or from the last one to the end) earlier.
    double longest = keyframe_times.empty() ? plan.tail_end : plan.tail_end - (keyframe_times.back() - origin);
    for (std::size_t i = 1; i < keyframe_times.size(); ++i) {
        // Two key frames either side of what a listing of the ends left unread are not neighbours.
        const bool across_unread = source.unread && keyframe_times[i - 1] <= source.unread->from &&
                                   keyframe_times[i] >= source.unread->to;
        if (!across_unread) longest = std::max(longest, keyframe_times[i] - keyframe_times[i - 1]);
    }
    // The head holds the joint and the first packet of each stream (a sound may start late).
    double head = plan.split;
    for (const StreamEntry& stream : source.streams)
        if (stream.start_time) head = std::max(head, *stream.start_time - origin);
    SelfCheckReading reading;
    reading.head_seconds = head + kCheckMargin;
    reading.tail_from = plan.tail_end - kCheckMargin;
    // A muxer may start the file's own times later than 0 (MPEG-TS by 1.4 s): that much slack too.
    reading.gap = longest + kCheckMargin;
    return reading;
}

VideoResult<void> check_joined_video(const PacketListing& joined, const SplitPlan& plan, double fps) {
    const double frame = frame_length(fps);
    const std::optional<StreamSpan> span = stream_span(joined, "video", frame);
    if (!span) return std::unexpected(check_failed("拼接后的文件没有视频"));
    // The opening holds as many whole frames as fit before the tail's first.
    const double promised_frames = static_cast<double>(plan.intro_frames) + static_cast<double>(plan.tail_frames);
    const double promised_duration = plan.tail_end;
    // A listing of the file's two ends alone counts the frames by the container's own count.
    const StreamEntry* video = joined.first_stream("video");
    const std::size_t frame_count = video->frame_count.value_or(span->packets);
    const double frames = static_cast<double>(frame_count);
    if (std::fabs(frames - promised_frames) > 1.0 || std::fabs(span->duration() - promised_duration) > frame + kTimeSlack) {
        return std::unexpected(check_failed(fmt::format("拼接后的视频有 {} 帧、{} 秒，应为 {} 帧、{} 秒", frame_count,
                                                        seconds_text(span->duration()), promised_frames,
                                                        seconds_text(promised_duration))));
    }
    if (!span->dts_rising) return std::unexpected(check_failed("拼接后视频的时间戳不是递增的"));
    return {};
}

VideoResult<void> check_output_against_source(const PacketListing& output, const PacketListing& source, double fps) {
    const double frame = frame_length(fps);
    const std::optional<StreamSpan> out_video = stream_span(output, "video", frame);
    const std::optional<StreamSpan> src_video = stream_span(source, "video", frame);
    if (!out_video || !src_video) return std::unexpected(check_failed("输出文件没有视频"));
    const double src_origin = source.origin();
    // The output's video starts where the source's container starts; shifts that a muxer applies
    // to the whole file cancel out by measuring from the output's first video frame.
    const double expected_video = src_video->end - src_origin;
    if (std::fabs(out_video->duration() - expected_video) > frame + kTimeSlack)
        return std::unexpected(check_failed(fmt::format("输出视频长 {} 秒，源视频长 {} 秒", seconds_text(out_video->duration()),
                                                        seconds_text(expected_video))));
    if (!out_video->dts_rising) return std::unexpected(check_failed("输出视频的时间戳不是递增的"));
    const std::optional<int> src_turn = quarter_turn(source.first_stream("video")->rotation);
    const std::optional<int> out_turn = quarter_turn(output.first_stream("video")->rotation);
    if (src_turn != out_turn)
        return std::unexpected(check_failed(fmt::format("输出视频旋转 {} 度，源视频旋转 {} 度", out_turn.value_or(-1),
                                                        src_turn.value_or(-1))));

    const std::optional<StreamSpan> src_audio = stream_span(source, "audio", 0.0);
    const std::optional<StreamSpan> out_audio = stream_span(output, "audio", 0.0);
    if (!src_audio) return {};
    if (!out_audio) return std::unexpected(check_failed("输出文件缺少源视频的音频"));
    // An encoder's priming and last partial frame may move either end by one audio frame.
    const double audio_slack = frame + 0.05;
    const double src_start = src_audio->start - src_origin;
    const double out_start = out_audio->start - out_video->start;
    const double src_end = src_audio->end - src_origin;
    const double out_end = out_audio->end - out_video->start;
    if (std::fabs(out_start - src_start) > audio_slack || std::fabs(out_end - src_end) > audio_slack)
        return std::unexpected(check_failed(fmt::format("输出音频位于 {}–{} 秒，源音频位于 {}–{} 秒", seconds_text(out_start),
                                                        seconds_text(out_end), seconds_text(src_start),
                                                        seconds_text(src_end))));
    if (!out_audio->dts_rising) return std::unexpected(check_failed("输出音频的时间戳不是递增的"));
    return {};
}

}  // namespace orvane::video
