// The plain result records that commands answer the page with, and their JSON form: every key
// always present, in a fixed order, an absent optional text written as null.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/page_call.h"

namespace orvane {

struct RenderResult {
    bool success = false;
    std::string message;
    std::optional<std::string> output_path;
    bool operator==(const RenderResult&) const = default;
};

struct AuthorizeDirectoryResult {
    bool success = false;
    std::string message;
    std::optional<std::string> authorized_path;
    bool operator==(const AuthorizeDirectoryResult&) const = default;
};

struct ActionResult {
    bool success = false;
    std::string message;
    bool operator==(const ActionResult&) const = default;
};

struct DependencyStatus {
    bool ffmpeg_available = false;
    bool ffprobe_available = false;
    std::string message;
    bool operator==(const DependencyStatus&) const = default;
};

struct RenameMediaFileResult {
    bool success = false;
    std::string message;
    std::optional<std::string> new_path;
    std::optional<std::string> new_name;
    bool operator==(const RenameMediaFileResult&) const = default;
};

struct OutputAuthorizationInfo {
    bool success = false;
    std::string message;
    std::vector<std::string> authorized_directories;
    std::optional<std::string> last_selected_directory;
    // Set when the store file held no store, which then reads as empty: the page logs it, since
    // the folders the user authorized are gone from the answer. Written as a fifth key, last, and
    // only when set, so that every other answer is the four keys it always was.
    std::optional<std::string> store_warning;
    bool operator==(const OutputAuthorizationInfo&) const = default;
};

Json to_json(const RenderResult& record);
Json to_json(const AuthorizeDirectoryResult& record);
Json to_json(const ActionResult& record);
Json to_json(const DependencyStatus& record);
Json to_json(const RenameMediaFileResult& record);
Json to_json(const OutputAuthorizationInfo& record);

}  // namespace orvane
