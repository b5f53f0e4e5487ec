#include "video/output_file.h"

#include "platform/path_rules.h"
#include "platform/temp_name.h"

namespace orvane::video {

using platform::path_file_name;
using platform::path_parent;
using platform::path_join;

namespace {

VideoError folder_replaced(const std::string& output_path) {
    return VideoError::invalid_output_path(kOutputFolderReplacedText + output_path);
}

}  // namespace

VideoResult<OutputFolder> OutputFolder::open(const std::string& output_path,
                                             const std::optional<platform::FileIdentity>& authorized) {
    const std::optional<std::string> name = path_file_name(output_path);
    if (!name) return std::unexpected(VideoError::invalid_output_path("output_path is empty"));
    auto handle = platform::FolderHandle::open(path_parent(output_path).value_or(""));
    if (!handle) return std::unexpected(VideoError::io(std::move(handle.error())));
    auto identity = handle->identity();
    if (!identity) return std::unexpected(VideoError::io(std::move(identity.error())));
    if (authorized && *identity != *authorized) return std::unexpected(folder_replaced(output_path));
    return OutputFolder(std::move(*handle), *identity, output_path, *name);
}

VideoResult<OutputTemp> OutputFolder::create_temp(std::string_view tag, std::string_view ext) const {
    std::string path = platform::temp_sibling_path(output_path_, tag, ext);
    std::string name = path_file_name(path).value_or("");
    auto file = handle_.create_file(name);
    if (!file) return std::unexpected(VideoError::io(std::move(file.error())));
    return OutputTemp{std::move(path), std::move(name), std::move(*file)};
}

void OutputFolder::discard(const OutputTemp& temp) const { (void)handle_.remove_file(temp.name); }

VideoResult<void> OutputFolder::check_still_reached() const {
    std::string parent = path_parent(output_path_).value_or("");
    if (parent.empty()) parent = ".";
    const auto reached = platform::file_identity(parent);
    if (!reached || *reached != identity_) return std::unexpected(folder_replaced(output_path_));
    return {};
}

VideoResult<void> OutputFolder::put_in_place(const OutputTemp& temp) const {
    auto placed = [&]() -> VideoResult<void> {
        if (auto reached = check_still_reached(); !reached) return reached;
        if (auto moved = handle_.rename_replacing(temp.name, output_name_); !moved)
            return std::unexpected(VideoError::io(std::move(moved.error())));
        return {};
    }();
    if (!placed) discard(temp);
    return placed;
}

}  // namespace orvane::video
