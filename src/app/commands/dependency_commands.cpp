/*
 * Runs the provisioning step before each answer, then reports the tools or probes a video with
 * them. Tool and probe failures are ordinary answers with success or readiness set to false; only
 * an unreadable argument becomes a command error.
 */
#include "app/commands/dependency_commands.h"

#include <fmt/format.h>

#include "platform/text/utf8_text.h"
#include "video/video_error.h"

namespace orvane {

Json to_json(const ProbeVideoResult& record) {
    // All three keys are written in every case, with null for an absent value, so the page can
    // read them without testing for presence.
    Json json = Json::object();
    json["success"] = record.success;
    json["metadata"] = record.metadata ? Json(video::serialize_video_metadata(*record.metadata)) : Json(nullptr);
    json["error"] = record.error ? Json(*record.error) : Json(nullptr);
    return json;
}

CommandAnswer check_dependencies_command(const CommandContext& context, const PageCall&) {
    auto tools = ensure_ffmpeg(context.app, context.provisioning);
    if (!tools) {
        return to_json(DependencyStatus{
            false, false,
            fmt::format("依赖准备失败：{}。将优先使用大陆镜像自动下载（Kestrix），请检查网络后重试。", tools.error())});
    }
    // Paths are raw bytes on Linux and need not be UTF-8, so they are converted lossily for this
    // text. It is for display and may not name the real file.
    return to_json(DependencyStatus{true, true,
                                    fmt::format("{} (ffmpeg: {}, ffprobe: {})", tools->message,
                                                platform::utf8_lossy(tools->ffmpeg.native()),
                                                platform::utf8_lossy(tools->ffprobe.native()))});
}

CommandAnswer probe_video_command(const CommandContext& context, const PageCall& call) {
    auto video_path = read_text_arg(call, "videoPath");
    if (!video_path) return std::unexpected(std::move(video_path.error()));
    // The tools come first because the probe needs their paths; a wrong video path is therefore
    // noticed only after provisioning has succeeded.
    const auto tools = ensure_ffmpeg(context.app, context.provisioning);
    if (!tools) return to_json(ProbeVideoResult{false, std::nullopt, fmt::format("依赖不可用: {}", tools.error())});
    auto metadata = video::probe_video(media_tools_of(*tools), *video_path);
    if (!metadata)
        return to_json(ProbeVideoResult{false, std::nullopt, video::format_video_error(metadata.error())});
    return to_json(ProbeVideoResult{true, *metadata, std::nullopt});
}

}  // namespace orvane
