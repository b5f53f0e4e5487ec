/*
 * Reduces a display rotation to a quarter turn and derives from it the filter step for the
 * opening, the FFmpeg options for the joined output and the refusal texts. An empty optional means
 * refusal: from the angle reduction, no right angle; from the options, a container that cannot
 * keep the turn. A turn of 0 passes through unchanged.
 */
#include "video/smart_copy/rotation.h"

#include <cmath>

#include <fmt/format.h>

#include "video/filter_graph.h"
#include "video/output_container.h"

namespace orvane::video {

std::optional<int> quarter_turn(std::optional<double> degrees) {
    if (!degrees) return 0;
    // NaN would slip past the tolerance test below, since comparisons with it are false, and
    // casting it to an integer is undefined.
    if (!std::isfinite(*degrees)) return std::nullopt;
    const double turns = *degrees / 90.0;
    const double whole = std::round(turns);
    // The tolerance is in quarter turns, so about 0.09 degrees: 89.95 gives 0.9994 and passes as
    // 90.
    if (std::fabs(turns - whole) > 0.001) return std::nullopt;
    // C++ remainders keep the sign, hence the added 4: -90 degrees gives -1, then 3, so 270.
    const long long quarter = ((static_cast<long long>(whole) % 4) + 4) % 4;
    return static_cast<int>(quarter * 90);
}

std::string stored_orientation_filter(int turn) {
    // The stored picture is shown turned counter-clockwise by `turn`; turning the upright one
    // clockwise by as much gives it back.
    if (turn == 90) return "transpose=clock";
    if (turn == 270) return "transpose=cclock";
    return "hflip,vflip";
}

std::string opening_in_stored_orientation(const std::string& graph, int turn) {
    if (turn == 0) return graph;
    return with_final_step(graph, "vupright", stored_orientation_filter(turn));
}

std::optional<RotationArguments> rotation_arguments(int turn, std::uint32_t major_version,
                                                    const std::string& output_path) {
    // Engaged but empty, and returned before the container is looked at, so an upright source is
    // accepted whatever the output format.
    if (turn == 0) return RotationArguments{};
    const OutputContainer container = output_container(output_path, ExtensionReading::Trimmed);
    const bool quicktime = is_quicktime_video(container);
    if (major_version >= 7) {
        if (!quicktime && container != OutputContainer::Matroska) return std::nullopt;
        return RotationArguments{{"-display_rotation:v:0", std::to_string(turn)}, {}};
    }
    if (!quicktime) return std::nullopt;
    return RotationArguments{{}, {"-metadata:s:v:0", fmt::format("rotate={}", turn)}};
}

std::string rotated_source_text(double degrees) {
    return fmt::format("smart_copy 不支持带旋转信息的视频（旋转 {:g} 度）；请改用完整重编码", degrees);
}

std::string rotation_not_kept_text(int turn, const std::string& output_path) {
    if (output_container(output_path, ExtensionReading::Trimmed) == OutputContainer::Matroska)
        return fmt::format(
            "smart_copy 需要 FFmpeg 7 或更新版本才能在 MKV 文件中保留视频的旋转信息（旋转 {} 度）；请改用完整重编码或输出 MP4",
            turn);
    return fmt::format("smart_copy 无法在此格式的输出文件中保留视频的旋转信息（旋转 {} 度）；请改用完整重编码或输出 MP4",
                       turn);
}

std::string hires_rotation_not_kept_text(double degrees) {
    // Named as smart copy names a turn (0, 90, 180, 270); any other angle as the matrix has it.
    const std::optional<int> turn = quarter_turn(degrees);
    return fmt::format("HiRes 需要 FFmpeg 7 或更新版本才能在 MKV 文件中保留视频的旋转信息（旋转 {} 度）",
                       turn ? fmt::format("{}", *turn) : fmt::format("{:g}", degrees));
}

}  // namespace orvane::video
