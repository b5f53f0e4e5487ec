#include "video/output_guard.h"

#include <optional>
#include <vector>

#include "platform/files/file_identity.h"
#include "platform/files/path_status.h"
#include "platform/files/path_rules.h"
#include "platform/text/text_case.h"

namespace orvane::video {

using platform::path_parent;
using platform::path_join;

namespace {

// The canonical form of a path that may not exist yet: its longest existing ancestor resolved,
// the rest appended with "." dropped and ".." taken lexically, since the folders still to be made
// for it are plain folders ("new/../v.mp4" must still be seen as "v.mp4").
std::optional<std::string> canonical_form(const std::string& path) {
    if (auto canonical = platform::real_path(path)) return *canonical;
    std::vector<std::string> components;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    const bool absolute = !path.empty() && path.front() == '/';
    for (std::size_t kept = components.size(); kept-- > 0;) {
        std::string prefix(absolute ? 1 : 0, '/');
        for (std::size_t i = 0; i < kept; ++i) {
            if (!prefix.empty() && prefix.back() != '/') prefix += '/';
            prefix += components[i];
        }
        if (prefix.empty()) prefix.push_back('.');
        const auto resolved = platform::real_path(prefix);
        if (!resolved) continue;
        std::optional<std::string> base = *resolved;
        for (std::size_t i = kept; i < components.size(); ++i) {
            if (components[i] == ".") continue;
            if (components[i] == "..") {
                base = path_parent(*base).value_or("/");
                continue;
            }
            base = path_join(*base, components[i]);
        }
        return base;
    }
    return std::nullopt;
}

// The extensions FFmpeg 5.1 to 7.x give to its image-sequence muxer ("image2"), to HLS, DASH and
// WebM chunks; FFmpeg matches them ignoring ASCII case.
constexpr std::string_view kSeveralFileExtensions[] = {
    "bmp", "dpx",  "exr", "jls", "jpeg", "jpg", "jxl", "ljpg", "pam",  "pbm",  "pcx",    "pfm",   "pgm",
    "pgmyuv", "phm", "png", "ppm", "sgi", "tga", "tif", "tiff", "jp2",  "j2c",  "j2k",    "xwd",   "sun",
    "ras", "rs",   "im1", "im8", "im24", "sunras", "vbn", "xbm", "xface", "pix", "y",      "avif",  "qoi",
    "hdr", "wbmp", "m3u8", "mpd", "chk",
};

}  // namespace

VideoResult<void> check_output_is_one_file(const std::string& output_path) {
    const std::optional<std::string> extension = platform::path_extension(output_path);
    if (!extension) return {};
    const std::string lowered = platform::ascii_lower(*extension);
    for (const std::string_view several : kSeveralFileExtensions)
        if (lowered == several)
            return std::unexpected(VideoError::invalid_output_path(kOutputIsSeveralFilesText + output_path));
    return {};
}

bool same_file(const std::string& a, const std::string& b) {
    const auto id_a = platform::file_identity(a);
    const auto id_b = platform::file_identity(b);
    if (id_a && id_b && *id_a == *id_b) return true;
    const auto canonical_a = canonical_form(a);
    const auto canonical_b = canonical_form(b);
    return canonical_a && canonical_b && *canonical_a == *canonical_b;
}

VideoResult<void> check_output_names_a_file(const std::string& output_path) {
    const auto kind = platform::path_kind(output_path);
    if (output_path.ends_with('/') || (kind && *kind == platform::PathKind::folder))
        return std::unexpected(VideoError::invalid_output_path(kOutputIsFolderText + output_path));
    return {};
}

VideoResult<void> check_output_not_source(const std::string& output_path, const std::string& video_path,
                                          const std::string& image_path) {
    // A trailing "/" would make the test look through the link it should see.
    std::string link_test = output_path;
    while (link_test.size() > 1 && link_test.back() == '/') link_test.pop_back();
    if (platform::is_symbolic_link(link_test))
        return std::unexpected(VideoError::invalid_output_path(kOutputIsSymlinkText));
    if (same_file(output_path, video_path)) return std::unexpected(VideoError::invalid_output_path(kOutputIsVideoText));
    if (same_file(output_path, image_path)) return std::unexpected(VideoError::invalid_output_path(kOutputIsImageText));
    return {};
}

}  // namespace orvane::video
