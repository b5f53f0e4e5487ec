/*
 * Holds the output's folder open by handle, creates temporary files in it and renames a finished
 * one over the output's name. Opening checks the folder's identity before anything in it is
 * touched, and placing checks the path, the file's size and its mode before the rename. Until a
 * temporary is kept or removed it owns its file, and both a flag and an exit hook stand for that
 * ownership, so they are cleared together.
 */
#include "video/output_file.h"

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/files/leftover_temporaries.h"
#include "platform/files/path_rules.h"
#include "platform/files/temp_name.h"
#include "video/work_folders.h"

namespace orvane::video {

using platform::path_file_name;
using platform::path_parent;
using platform::path_join;

namespace {

VideoError folder_replaced(const std::string& output_path) {
    return VideoError::invalid_output_path(kOutputFolderReplacedText + output_path);
}

}  // namespace

OutputTemp::OutputTemp(platform::FolderHandle folder, std::string path, std::string name, platform::HeldFile file)
    : folder_(std::move(folder)), path_(std::move(path)), name_(std::move(name)), file_(std::move(file)) {
    // The program's end removes it too; the handle is its own, so it outlives this owner.
    auto handle = folder_.duplicate();
    // If the duplicate fails there is no exit hook, and removal rests on this object alone.
    if (handle)
        at_exit_ = platform::ExitRemoval(
            [handle = std::make_shared<platform::FolderHandle>(std::move(*handle)), name = name_] {
                (void)handle->remove_file(name);
            });
}

OutputTemp& OutputTemp::operator=(OutputTemp&& other) noexcept {
    if (this != &other) {
        // The file held so far must go first, while folder_ and name_ still point to it.
        remove();
        folder_ = std::move(other.folder_);
        path_ = std::move(other.path_);
        name_ = std::move(other.name_);
        file_ = std::move(other.file_);
        // Clearing the source's flag makes its later remove() return at once instead of deleting
        // the file now held here.
        owned_ = std::exchange(other.owned_, false);
        at_exit_ = std::move(other.at_exit_);
    }
    return *this;
}

std::string OutputTemp::keep() {
    owned_ = false;
    at_exit_.cancel();
    return path_;
}

void OutputTemp::remove() {
    if (!owned_) return;
    // Cleared before the deletion, so a second call does nothing, even when the first deletion
    // failed.
    owned_ = false;
    at_exit_.cancel();
    (void)folder_.remove_file(name_);  // nothing to report: the render's own result counts
}

VideoResult<OutputFolder> OutputFolder::open(const std::string& output_path,
                                             const std::optional<platform::FileIdentity>& authorized) {
    const std::optional<std::string> name = path_file_name(output_path);
    if (!name) return std::unexpected(VideoError::invalid_output_path("output_path is empty"));
    auto handle = platform::FolderHandle::open(path_parent(output_path).value_or(""));
    if (!handle) return std::unexpected(VideoError::io(std::move(handle.error())));
    auto identity = handle->identity();
    if (!identity) return std::unexpected(VideoError::io(std::move(identity.error())));
    // The identity comes from the opened handle, so the folder compared is the one used below. A
    // mismatch returns before the leftover removal, and nothing in a replaced folder is deleted.
    if (authorized && *identity != *authorized) return std::unexpected(folder_replaced(output_path));
    // A name the folder cannot hold would fail only at the last rename, after every run.
    if (name->size() > platform::kFileNameMax)
        return std::unexpected(VideoError::io(platform::OsError::from_errno(ENAMETOOLONG)));
    platform::remove_leftover_files(*handle, kTempSiblingTags);
    static constexpr std::string_view kLeftoverFolderPrefixes[] = {kHiddenToolFilesFolderPrefix};
    platform::remove_leftover_folders_in(*handle, kLeftoverFolderPrefixes);
    return OutputFolder(std::move(*handle), *identity, output_path, *name);
}

VideoResult<OutputTemp> OutputFolder::create_temp(std::string_view tag, std::string_view ext) const {
    std::string path = platform::temp_sibling_path(output_path_, tag, ext);
    std::string name = path_file_name(path).value_or("");
    auto file = handle_.create_private_file(name, 0600);
    if (!file) return std::unexpected(VideoError::io(std::move(file.error())));
    auto folder = handle_.duplicate();
    // The temporary gets its own handle and does not depend on this object's. On failure no
    // OutputTemp exists yet to own the new file, so it is removed here.
    if (!folder) {
        (void)handle_.remove_file(name);
        return std::unexpected(VideoError::io(std::move(folder.error())));
    }
    return OutputTemp(std::move(*folder), std::move(path), std::move(name), std::move(*file));
}

VideoResult<void> OutputFolder::check_still_reached() const {
    const std::string named = path_parent(output_path_).value_or("");
    // A bare "out.mp4" has an empty parent, which stands for the current folder.
    const std::string parent = named.empty() ? std::string(".") : named;
    const auto reached = platform::file_identity(parent);
    // The handle follows the folder opened earlier, even if the path now leads to another one. A
    // path that can no longer be looked up counts as replaced too.
    if (!reached || *reached != identity_) return std::unexpected(folder_replaced(output_path_));
    return {};
}

VideoResult<void> OutputFolder::take_output_mode(const OutputTemp& temp) const {
    const auto replaced = handle_.file_mode(output_name_);
    if (!replaced) return std::unexpected(VideoError::io(replaced.error()));
    // Only the permission bits carry over: 04755 on the replaced file gives 0755. With no file
    // there, the usual mode replaces the private 0600.
    const unsigned mode = replaced->has_value() ? **replaced & 0777u : platform::usual_file_mode();
    if (auto set = temp.file().set_mode(mode); !set) return std::unexpected(VideoError::io(set.error()));
    return {};
}

VideoResult<void> OutputFolder::put_in_place(OutputTemp temp) const {
    if (auto reached = check_still_reached(); !reached) return reached;
    // A run that was handed the file but wrote elsewhere (a name FFmpeg reads as a pattern of
    // several files) must not pass for a render.
    const auto size = temp.file().size();
    if (!size) return std::unexpected(VideoError::io(size.error()));
    if (*size == 0) return std::unexpected(VideoError::ffmpeg_failed(kOutputLeftEmptyText + output_path_));
    if (auto mode = take_output_mode(temp); !mode) return mode;
    // Comes last, so a failed check leaves the existing output as it was, and the new one appears
    // with its mode already set.
    if (auto moved = handle_.rename_replacing(temp.name(), output_name_); !moved)
        return std::unexpected(VideoError::io(std::move(moved.error())));
    (void)temp.keep();  // it is the output now
    return {};
}

}  // namespace orvane::video
