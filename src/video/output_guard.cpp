#include "video/output_guard.h"

#include <optional>

#include "platform/file_identity.h"
#include "video/path_rules.h"

namespace orvane::video {

namespace {

// The canonical form of a path that may not exist yet: its folder resolved, its name appended.
std::optional<std::string> canonical_form(const std::string& path) {
    if (auto canonical = platform::canonical_path(path)) return canonical;
    const std::optional<std::string> name = path_file_name(path);
    const std::optional<std::string> parent = path_parent(path);
    if (!name || !parent) return std::nullopt;
    const std::optional<std::string> folder = platform::canonical_path(parent->empty() ? "." : *parent);
    if (!folder) return std::nullopt;
    return path_join(*folder, *name);
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    const auto id_a = platform::file_identity(a);
    const auto id_b = platform::file_identity(b);
    if (id_a && id_b && *id_a == *id_b) return true;
    const auto canonical_a = canonical_form(a);
    const auto canonical_b = canonical_form(b);
    return canonical_a && canonical_b && *canonical_a == *canonical_b;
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
