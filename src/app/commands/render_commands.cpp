/*
 * Carries out the two render calls of the page and answers each with one record: success, message
 * and, when it worked, the engine's result. Both bodies take the same path: decode the arguments,
 * obtain the tools, have the output folder judged, then pass the engine the request with that
 * folder's identity. Each step runs only if the one before succeeded, so an unreadable call
 * obtains no tools and a refused folder never reaches the engine.
 */
#include "app/commands/render_commands.h"

#include <fmt/format.h>

#include "app/output_authorization.h"
#include "video/cover_render.h"
#include "video/hires_audio.h"
#include "video/video_error.h"

namespace orvane {

namespace {

RenderResult failure(std::string message) { return RenderResult{false, std::move(message), std::nullopt}; }

// Reads one argument into `field`, or keeps the first rejection text.
template <class Reader, class T>
bool read_into(const PageCall& call, std::string_view key, Reader reader, T& field, std::string& error) {
    // On failure `field` keeps its former value and only `error` changes; on success `error` is
    // left alone. The callers' chains rely on this.
    auto value = reader(call, key);
    if (!value) {
        error = std::move(value.error());
        return false;
    }
    field = std::move(*value);
    return true;
}

// Reads a text argument as one of the request's choices.
template <auto read_choice>
std::expected<decltype(read_choice(std::string_view())), std::string> read_choice_arg(const PageCall& call,
                                                                                      std::string_view key) {
    auto text = read_text_arg(call, key);
    if (!text) return std::unexpected(std::move(text.error()));
    // The return type wraps whatever `read_choice` gives, so only a missing or non-text argument
    // rejects here; what an unknown word becomes is settled by `read_choice`.
    return read_choice(*text);
}

}  // namespace

std::expected<video::RenderVideoRequest, std::string> read_render_video_request(const PageCall& call) {
    video::RenderVideoRequest request;
    std::string error;
    // The && chain stops at the first failure: if "mode" is missing, "coverDuration" and the rest
    // are never read and `error` holds the text about "mode". Reordering the lines changes which
    // error the page sees.
    bool ok = read_into(call, "imagePath", read_text_arg, request.imagePath, error) &&
              read_into(call, "videoPath", read_text_arg, request.videoPath, error) &&
              read_into(call, "outputPath", read_text_arg, request.outputPath, error) &&
              read_into(call, "mode", read_choice_arg<video::read_transition_mode>, request.mode, error) &&
              read_into(call, "coverDuration", read_f64_arg, request.coverDuration, error) &&
              read_into(call, "transitionDuration", read_f64_arg, request.transitionDuration, error) &&
              read_into(call, "imageFitMode", read_choice_arg<video::read_image_fit>, request.imageFitMode, error) &&
              read_into(call, "renderStrategy", read_choice_arg<video::read_render_strategy>, request.renderStrategy,
                        error) &&
              read_into(call, "audioStrategy", read_choice_arg<video::read_audio_strategy>, request.audioStrategy,
                        error) &&
              read_into(call, "preset", read_text_arg, request.preset, error) &&
              read_into(call, "crf", read_u32_arg, request.crf, error);
    if (!ok) return std::unexpected(std::move(error));
    return request;
}

std::expected<RenderHiresAudioRequest, std::string> read_render_hires_audio_request(const PageCall& call) {
    RenderHiresAudioRequest request;
    std::string error;
    // "outputPath" is read whatever "overwriteOriginal" says, so a call that overwrites the video
    // must still send it as text.
    bool ok = read_into(call, "videoPath", read_text_arg, request.videoPath, error) &&
              read_into(call, "outputPath", read_text_arg, request.outputPath, error) &&
              read_into(call, "overwriteOriginal", read_bool_arg, request.overwriteOriginal, error) &&
              read_into(call, "forceUpsample", read_bool_arg, request.forceUpsample, error);
    if (!ok) return std::unexpected(std::move(error));
    return request;
}

// The answer of each is the `RenderResult` record; only an unreadable argument rejects.
CommandAnswer render_video_command(const CommandContext& context, const PageCall& call) {
    auto request = read_render_video_request(call);
    if (!request) return std::unexpected(std::move(request.error()));
    // Chosen once: every run of the render, probes included, is of these copies.
    const auto tools = ensure_ffmpeg(context.app, context.provisioning);
    // From here on a failure resolves the call with a record whose success is false, so the page
    // finds the reason in the message.
    if (!tools) return to_json(failure(fmt::format("依赖不可用: {}", tools.error())));
    // An output folder at or below the video's own needs no stored authorization: for /a/v.mp4,
    // /a/out/x.mp4 passes, while /b/x.mp4 needs /b or a folder above it listed.
    const auto allowed = ensure_output_authorized(context.app, request->videoPath, request->outputPath);
    if (!allowed) return to_json(failure(fmt::format("输出目录授权失败: {}", allowed.error())));
    // The engine holds to the folder that was judged.
    auto written = video::render_video(media_tools_of(*tools), std::move(*request), *allowed);
    if (!written) return to_json(failure(video::format_video_error(written.error())));
    return to_json(RenderResult{true, "渲染成功", std::move(*written)});
}

CommandAnswer render_hires_audio_command(const CommandContext& context, const PageCall& call) {
    auto request = read_render_hires_audio_request(call);
    if (!request) return std::unexpected(std::move(request.error()));
    const auto tools = ensure_ffmpeg(context.app, context.provisioning);
    if (!tools) return to_json(failure(fmt::format("依赖不可用: {}", tools.error())));
    // When overwriting, the video's own folder is judged and "outputPath" plays no part in the
    // check. `target` refers into `request`, so it must not be read once the strings are moved out
    // below.
    const std::string& target = request->overwriteOriginal ? request->videoPath : request->outputPath;
    const auto allowed = ensure_output_authorized(context.app, request->videoPath, target);
    if (!allowed) return to_json(failure(fmt::format("输出目录授权失败: {}", allowed.error())));
    auto written = video::render_hires_audio(media_tools_of(*tools), std::move(request->videoPath),
                                             std::move(request->outputPath), request->overwriteOriginal,
                                             request->forceUpsample, *allowed);
    if (!written) return to_json(failure(video::format_video_error(written.error())));
    return to_json(RenderResult{true, "HiRes 音频替换成功", std::move(*written)});
}

}  // namespace orvane
