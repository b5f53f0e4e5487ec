// Names for temporary files and folders that no other process and no other moment shares: each
// holds this process's id and the time by one clock (the system clock's nanoseconds since 1970).
// Only names: nothing here creates a file; the caller creates it exclusively.
#pragma once

#include <string>
#include <string_view>

namespace orvane::platform {

// The one clock of temporary names; 0 before 1970.
unsigned __int128 nanoseconds_since_1970();

// A name beside `path` for a file written before it is moved into place:
// "{folder}/.{stem}_{tag}_{pid}_{nanoseconds since 1970}.{ext}".
std::string temp_sibling_path(const std::string& path, std::string_view tag, std::string_view ext);

// The same name from a given process identifier and time, so tests can compare it exactly.
std::string temp_sibling_path_at(const std::string& path, std::string_view tag, std::string_view ext,
                                 unsigned long process_id, unsigned __int128 nanoseconds);

// "{system temporary folder}/{prefix}{process id}-{nanoseconds since 1970}", for a private
// folder of this process and this moment.
std::string private_folder_path(std::string_view prefix);

}  // namespace orvane::platform
