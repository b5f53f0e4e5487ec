// The folders the user has authorized for outputs, kept in "output_authorization.json" under
// the application's configuration folder, and the check every render runs before writing.
// Every read and replacement of the file holds the lock of "output_authorization.json.lock"
// beside it, so that two instances of the program on one home never lose an authorization.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/result_records.h"
#include "platform/files/file_identity.h"

namespace orvane {

struct OutputAuthStore {
    std::vector<std::string> authorized_directories;     // canonical folder texts, first-added order
    std::optional<std::string> last_selected_directory;  // the folder authorized last
    bool operator==(const OutputAuthStore&) const = default;
};

// The store file's path; creates the configuration folder. Error: the failure message.
std::expected<std::string, std::string> auth_store_path(const AppHandle& app);

// Loads the store and normalises it (existing folders only, canonical, each once, the last
// selection among them), rewriting the file when that changed anything. A missing file, or one
// that is not a store, is an empty store and is left alone.
std::expected<OutputAuthStore, std::string> load_output_auth_store(const AppHandle& app);

// Replaces the file with `store`, atomically.
std::expected<void, std::string> save_output_auth_store(const AppHandle& app, const OutputAuthStore& store);

// The store file's exact text for `store` (two-space indent, no line end at the end).
std::string store_file_text(const OutputAuthStore& store);

// Whether a render of `video_path` may write `output_path`: allowed when the output's folder lies
// in or below the video's folder or an authorized folder. Gives the identity of the folder that
// was judged (opened once, and judged by where that opened folder stands), which the render then
// holds to: a folder that takes its place later is not the one allowed. Error: the message that
// says why not.
std::expected<platform::FileIdentity, std::string> ensure_output_authorized(const AppHandle& app,
                                                                            std::string_view video_path,
                                                                            std::string_view output_path);

// The two command bodies.
OutputAuthorizationInfo get_output_authorization(const AppHandle& app);
AuthorizeDirectoryResult authorize_output_directory(const AppHandle& app, std::string_view path);

}  // namespace orvane
