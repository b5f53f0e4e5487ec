// The three commands on one existing file named by the page: give it a new base name in its own
// folder, open it with the default player, show it in the file manager.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "lib/dispatcher.h"
#include "lib/result_records.h"

namespace orvane {

// The canonical path of the regular file `path` names (blanks around it trimmed), or the message.
std::expected<std::string, std::string> validate_existing_file(std::string_view path);

RenameMediaFileResult rename_media_file(std::string_view path, std::string_view new_stem);
ActionResult open_output_preview(std::string_view path);
ActionResult reveal_file_in_folder(std::string_view path);

// The page-call entries: "rename_media_file_cmd" reads "path" then "newStem", the other two "path".
CommandAnswer rename_media_file_command(const PageCall& call);
CommandAnswer open_output_preview_command(const PageCall& call);
CommandAnswer reveal_file_in_folder_command(const PageCall& call);

}  // namespace orvane
