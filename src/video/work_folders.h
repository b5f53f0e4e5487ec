// The engine's work folders in the system's temporary folder: smart copy's parts and the private
// links through which a tool reaches the files a run holds. Each is named after its process and
// moment ("{prefix}{pid}-{nanoseconds}") and removed with its job; what a process that ended
// mid-job left is removed at the program's next start.
#pragma once

#include <string_view>

namespace orvane::video {

inline constexpr std::string_view kSmartCopyFolderPrefix = "orvane-smart-copy-";
inline constexpr std::string_view kToolFilesFolderPrefix = "orvane-tool-files-";
// The links folder of a run made beside the run's first file, hidden, when the system's temporary
// folder cannot hold it; what an ended process left is removed before a render writes into that
// folder (OutputFolder::open).
inline constexpr std::string_view kHiddenToolFilesFolderPrefix = ".orvane-tool-files-";

// Removes the work folders of this user whose process has ended; a running one's stay.
void remove_leftover_work_folders();

}  // namespace orvane::video
