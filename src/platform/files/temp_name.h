// Names for temporary files and folders that no other process and no other moment shares: each
// holds this process's id and the time by one clock (the system clock's nanoseconds since 1970).
// Only names: nothing here creates a file; the caller creates it exclusively. The id in a name
// tells a later start of the program whose process left it (see `leftover_temporaries.h`).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

// The longest file name (one path component) the file systems the program writes to take, in bytes.
inline constexpr std::size_t kFileNameMax = 255;

// The one clock of temporary names; 0 before 1970.
unsigned __int128 nanoseconds_since_1970();

// A name beside `path` for a file written before it is moved into place:
// "{folder}/.{stem}_{tag}_{pid}_{nanoseconds since 1970}.{ext}". The stem is shortened, at a
// character boundary of its UTF-8, as far as the name needs to stay within `kFileNameMax` bytes;
// the tag, the id, the time and the extension (which FFmpeg reads the container from) stay whole.
std::string temp_sibling_path(const std::string& path, std::string_view tag, std::string_view ext);

// The same name from a given process identifier and time, so tests can compare it exactly.
std::string temp_sibling_path_at(const std::string& path, std::string_view tag, std::string_view ext,
                                 unsigned long process_id, unsigned __int128 nanoseconds);

// "{system temporary folder}/{prefix}{process id}-{nanoseconds since 1970}", for a private
// folder of this process and this moment.
std::string private_folder_path(std::string_view prefix);
// The same in `folder`.
std::string private_folder_path_in(const std::string& folder, std::string_view prefix);

// Whose moment a temporary name is: the process that made it and when.
struct TempNameOwner {
    unsigned long process_id = 0;
    unsigned __int128 nanoseconds = 0;
};

// The owner of a file name made by `temp_sibling_path` with `tag` (any stem, any extension), or
// nothing when `name` is not such a name.
std::optional<TempNameOwner> temp_sibling_owner(std::string_view name, std::string_view tag);

// The owner of a folder name made by `private_folder_path` with `prefix`, or nothing.
std::optional<TempNameOwner> private_folder_owner(std::string_view name, std::string_view prefix);

}  // namespace orvane::platform
