#include "lib/commands/dependency_commands.h"

#include <fmt/format.h>

#include "platform/utf8_text.h"
#include "video/video_error.h"

namespace orvane {

Json to_json(const ProbeVideoResult& record) {
    Json json = Json::object();
    json["success"] = record.success;
    json["metadata"] = record.metadata ? Json(video::serialize_video_metadata(*record.metadata)) : Json(nullptr);
    json["error"] = record.error ? Json(*record.error) : Json(nullptr);
    return json;
}

DependencyStatus check_dependencies(const AppHandle& app, const ProvisioningSettings& settings) {
    auto tools = ensure_ffmpeg(app, settings);
    if (!tools) {
        return DependencyStatus{
            false, false,
            fmt::format("依赖准备失败：{}。将优先使用大陆镜像自动下载（Kestrix），请检查网络后重试。", tools.error())};
    }
    return DependencyStatus{true, true,
                            fmt::format("{} (ffmpeg: {}, ffprobe: {})", tools->message,
                                        platform::utf8_lossy(tools->ffmpeg.native()),
                                        platform::utf8_lossy(tools->ffprobe.native()))};
}

ProbeVideoResult probe_video_cmd(const AppHandle& app, const ProvisioningSettings& settings,
                                 const std::string& video_path) {
    if (auto tools = ensure_ffmpeg(app, settings); !tools)
        return ProbeVideoResult{false, std::nullopt, fmt::format("依赖不可用: {}", tools.error())};
    auto metadata = video::probe_video(video_path);
    if (!metadata) return ProbeVideoResult{false, std::nullopt, video::format_video_error(metadata.error())};
    return ProbeVideoResult{true, *metadata, std::nullopt};
}

CommandAnswer check_dependencies_command(const PageCall&) {
    return to_json(check_dependencies(application_handle(), default_provisioning_settings()));
}

CommandAnswer probe_video_command(const PageCall& call) {
    auto video_path = read_text_arg(call, "videoPath");
    if (!video_path) return std::unexpected(std::move(video_path.error()));
    return to_json(probe_video_cmd(application_handle(), default_provisioning_settings(), *video_path));
}

}  // namespace orvane
