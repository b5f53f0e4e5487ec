/*
 * Reads the page's text choices into enums and checks a render request's durations, sound and
 * output path. The readers never fail, since an unrecognised text takes a fallback value, while
 * the checks return a VideoResult carrying the first failure they meet. For copied sound,
 * check_audio_copy takes the output's extension, quicktime_muxer turns that into a muxer, and
 * audio_copy_refused looks up muxer, codec and FFmpeg major version in a constant table. The
 * functions share no changing state.
 */
#include "video/render_request.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/files/path_rules.h"
#include "platform/text/unicode_trim.h"
#include "video/output_container.h"

namespace orvane::video {

using platform::path_extension;
using platform::path_parent;
using platform::trim_unicode_white_space;

// An unmatched text such as "Hardcut" stays visible as Unknown instead of becoming one of the real
// modes, because later code treats it differently: validate_cover_and_transition gives it a
// transition of 0.0 and render_with_smart_copy refuses it.
TransitionMode read_transition_mode(std::string_view text) {
    if (text == "hardcut") return TransitionMode::HardCut;
    if (text == "crossfade") return TransitionMode::Crossfade;
    return TransitionMode::Unknown;
}

ImageFit read_image_fit(std::string_view text) {
    if (text == "blur") return ImageFit::Blur;
    if (text == "contain") return ImageFit::Contain;
    return ImageFit::Cover;
}

// Smart copy has to be asked for by its exact text; an empty or misspelt one gives the full
// re-encode.
RenderStrategy read_render_strategy(std::string_view text) {
    return text == "smart_copy" ? RenderStrategy::SmartCopy : RenderStrategy::FullReencode;
}

// The fallback here is Copy, so an unrecognised text still goes through the codec lookup in
// check_audio_copy, which Aac skips.
AudioStrategy read_audio_strategy(std::string_view text) {
    return text == "aac" ? AudioStrategy::Aac : AudioStrategy::Copy;
}

// The cover is checked before the transition, so a crossfade that passes satisfies 0 < transition
// < cover < video duration. With a 10 s video, a 3 s cover and a 0.5 s transition the result is
// 0.5; the same request as a hard cut gives 0.0.
VideoResult<double> validate_cover_and_transition(const RenderVideoRequest& request,
                                                  const VideoMetadata& metadata) {
    const double cover = request.coverDuration;
    // Written as negated "greater than" so that a NaN duration is refused rather than let through.
    if (!(cover > 0)) return std::unexpected(VideoError::invalid_duration("cover_duration must be greater than 0"));
    // Strict, so a 10 s cover on a 10 s video is refused. A NaN video duration fails here too, and
    // an infinite cover can't pass.
    if (!(cover < metadata.duration))
        return std::unexpected(VideoError::invalid_duration(std::string(kCoverNotShorterText)));
    // For the other modes transitionDuration isn't read, so a leftover or NaN value there doesn't
    // refuse the request.
    if (request.mode != TransitionMode::Crossfade) return 0.0;
    const double transition = request.transitionDuration;
    if (!(transition > 0))
        return std::unexpected(
            VideoError::invalid_duration("transition_duration must be greater than 0 for crossfade mode"));
    // Equality is refused: a 3 s transition needs a cover longer than 3 s.
    if (!(transition < cover))
        return std::unexpected(VideoError::invalid_duration("transition_duration must be less than cover_duration"));
    return transition;
}

namespace {

// FFmpeg chooses the muxer by the output's extension, in any letter case: .mp4 the MP4 muxer,
// .m4v (and .m4a, .m4b) the iPod one, .mov the QuickTime one. Other containers (Matroska above
// all) take these sounds, or are not known to refuse them.
enum class QuickTimeMuxer { Mp4, Ipod, Mov };

// Nothing means that no row of kMeasuredRefusals can apply, which audio_copy_refused takes as "not
// refused".
std::optional<QuickTimeMuxer> quicktime_muxer(std::string_view extension) {
    switch (extension_container(extension, ExtensionReading::AsWritten)) {
        case OutputContainer::Mp4: return QuickTimeMuxer::Mp4;
        case OutputContainer::M4v:
        case OutputContainer::M4a:
        case OutputContainer::M4b: return QuickTimeMuxer::Ipod;
        case OutputContainer::Mov: return QuickTimeMuxer::Mov;
        // Each container is listed and there is no default label, so a compiler can warn when an
        // enumerator is added without a decision here.
        case OutputContainer::Matroska:
        case OutputContainer::Other: return std::nullopt;
    }
    return std::nullopt;
}

// What each muxer refused by copy, measured with FFmpeg 5.1 and 7.1: each sound encoded into
// Matroska, then copied ("-c copy") into a file of each extension. A codec counts as refused by a
// version only when that version refused it; one not measured is never refused.
struct MeasuredRefusal {
    // Muxer and codec together are the lookup key. The search stops at the first match, so a
    // second row for the same pair would have no effect.
    QuickTimeMuxer muxer;
    std::string_view codec;
    // True means that this major version refused the copy; false means it did not.
    bool on_5;
    bool on_7;
};

// The array's length is deduced from its rows, so a row can be added without changing a count, but
// each must spell out MeasuredRefusal for the deduction to work. Row order doesn't matter while
// each pair is unique.
constexpr std::array kMeasuredRefusals = {
    // .mp4: from 7 on the MP4 muxer writes uncompressed sound (ISO's "ipcm"/"fpcm") and FLAC;
    // 5 writes neither.
    MeasuredRefusal{QuickTimeMuxer::Mp4, "adpcm_g722", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "adpcm_ima_wav", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "adpcm_ms", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "flac", true, false},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "gsm_ms", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "mlp", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "pcm_alaw", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "pcm_f32le", true, false},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "pcm_f64le", true, false},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "pcm_mulaw", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "pcm_s16be", true, false},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "pcm_s16le", true, false},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "pcm_s24be", true, false},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "pcm_s24le", true, false},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "pcm_s32le", true, false},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "pcm_s64le", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "pcm_u8", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "ra_144", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "truehd", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mp4, "wmav2", true, true},
    // .m4v: the iPod muxer takes AAC, AC-3 and ALAC alone, on both.
    MeasuredRefusal{QuickTimeMuxer::Ipod, "adpcm_g722", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "adpcm_ima_wav", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "adpcm_ms", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "dts", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "eac3", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "flac", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "gsm_ms", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "mlp", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "mp2", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "mp3", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "opus", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "pcm_alaw", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "pcm_f32le", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "pcm_f64le", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "pcm_mulaw", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "pcm_s16be", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "pcm_s16le", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "pcm_s24be", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "pcm_s24le", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "pcm_s32le", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "pcm_s64le", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "pcm_u8", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "ra_144", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "truehd", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "vorbis", true, true},
    MeasuredRefusal{QuickTimeMuxer::Ipod, "wmav2", true, true},
    // .mov: QuickTime takes uncompressed sound (a camera's own) on both.
    MeasuredRefusal{QuickTimeMuxer::Mov, "adpcm_ima_wav", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mov, "adpcm_ms", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mov, "flac", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mov, "mlp", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mov, "opus", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mov, "ra_144", true, true},
    MeasuredRefusal{QuickTimeMuxer::Mov, "truehd", true, true},
};

}  // namespace

// For "flac" into .mp4, version 5 is refused (true), 7 is allowed (false), and 6 is allowed
// because true && false is false. For "opus" into .mov both flags are true, so version 8 is
// refused as well.
bool audio_copy_refused(std::string_view extension, std::string_view codec, std::uint32_t ffmpeg_major) {
    const std::optional<QuickTimeMuxer> muxer = quicktime_muxer(extension);
    if (!muxer) return false;
    for (const MeasuredRefusal& refusal : kMeasuredRefusals) {
        // The codec must match the table's lower-case spelling exactly.
        if (refusal.muxer != *muxer || refusal.codec != codec) continue;
        if (ffmpeg_major == 5) return refusal.on_5;
        if (ffmpeg_major == 7) return refusal.on_7;
        // Another version (6, 8, an unreadable one) is refused only what both refused.
        return refusal.on_5 && refusal.on_7;
    }
    // No row for this pair, such as "mp3" into .mp4, so the copy may go ahead.
    return false;
}

std::string audio_copy_refused_text(std::string_view codec, std::string_view extension) {
    // The container as the page names it: "MP4", "MOV".
    std::string container(extension);
    // Only ASCII letters are changed, independent of the locale; bytes of a multi-byte character
    // pass through untouched.
    std::transform(container.begin(), container.end(), container.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    // The codec fills the first placeholder and the container the second. Both remedies in the
    // text avoid this refusal: aac skips the check, and Matroska has no muxer in the table.
    return fmt::format("音频 copy 无法把 {} 音频写入 {} 文件；请把音频策略改为 aac 重编码，或输出 MKV", codec, container);
}

VideoResult<void> check_audio_copy(const RenderVideoRequest& request, const std::vector<std::string>& audio_codecs,
                                   std::uint32_t ffmpeg_major) {
    // Re-encoded sound reaches the container as AAC, so the source's codecs no longer matter.
    if (request.audioStrategy != AudioStrategy::Copy) return {};
    const std::optional<std::string> extension = path_extension(request.outputPath);
    // Without an extension there is no container to look up, so this passes; check_output_path is
    // where such a path is refused.
    if (!extension) return {};
    // The first refused codec ends the check and is the one named. A source without sound has an
    // empty list and passes.
    for (const std::string& codec : audio_codecs)
        if (audio_copy_refused(*extension, codec, ffmpeg_major))
            return std::unexpected(VideoError::invalid_duration(audio_copy_refused_text(codec, *extension)));
    return {};
}

VideoResult<void> check_output_path(const std::string& output_path) {
    // The trimmed text serves this test alone; the path itself is not changed. Testing for blank
    // first gives such a path its own message instead of the one about extensions.
    if (trim_unicode_white_space(output_path).empty())
        return std::unexpected(VideoError::invalid_output_path("output_path is empty"));
    if (!path_extension(output_path))
        return std::unexpected(
            VideoError::invalid_output_path("output_path must include a file extension (e.g. .mp4)"));
    return {};
}

VideoResult<void> create_output_parent(const std::string& output_path) {
    // A bare file name such as "out.mp4" has no folder to create, which counts as success.
    const std::optional<std::string> parent = path_parent(output_path);
    if (!parent || parent->empty()) return {};
    std::error_code error;
    // Creates every missing level. A folder that already exists is no error, though the call then
    // returns false, so success is judged by the error code and not by the return value.
    std::filesystem::create_directories(std::filesystem::path(*parent), error);
    if (error) return std::unexpected(VideoError::io(platform::OsError::from_errno(error.value())));
    return {};
}

}  // namespace orvane::video
