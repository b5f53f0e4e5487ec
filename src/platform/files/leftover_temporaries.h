// What earlier processes of the program left behind when they ended mid-job (killed, or the
// machine went down): temporary files and work folders beside outputs, and work folders in the
// system's temporary folder. Only names of the program's own patterns are touched, and only those whose process no
// longer runs; a running instance's temporaries stay.
#pragma once

#include <span>
#include <string_view>

#include "platform/files/exclusive_file.h"
#include "platform/files/temp_name.h"

namespace orvane::platform {

// True when the process that made a name of `owner` has ended: no process has its id, or the one
// that has it started after the name was made (the id was given again).
bool owner_has_ended(const TempNameOwner& owner);

// Removes the regular files in `folder` named by `temp_sibling_path` with one of `tags` whose
// owner has ended. Failures are passed over: what cannot be removed now is tried again next time.
void remove_leftover_files(const FolderHandle& folder, std::span<const std::string_view> tags);

// Removes, with everything in them, this user's folders in the system's temporary folder named by
// `private_folder_path` with one of `prefixes` whose owner has ended.
void remove_leftover_folders(std::span<const std::string_view> prefixes);

// The same in `folder` (names made by `private_folder_path_in`), for work folders that had to be
// made beside a user's files when the system's temporary folder could not hold them.
void remove_leftover_folders_in(const FolderHandle& folder, std::span<const std::string_view> prefixes);

}  // namespace orvane::platform
