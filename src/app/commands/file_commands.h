// The three commands on one existing file named by the page: give it a new base name in its own
// folder, open it with the default player, show it in the file manager.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "app/result_records.h"

namespace orvane {

// The canonical path of the regular file `path` names (blanks around it trimmed), or the message.
std::expected<std::string, std::string> validate_existing_file(std::string_view path);

// The commands: "rename_media_file_cmd" reads "path" then "newStem" and answers a
// `RenameMediaFileResult`; "open_output_preview_cmd" and "reveal_file_in_folder_cmd" read "path",
// hand the file to the context's desktop calls and answer an `ActionResult`.
CommandAnswer rename_media_file_command(const CommandContext& context, const PageCall& call);
CommandAnswer open_output_preview_command(const CommandContext& context, const PageCall& call);
CommandAnswer reveal_file_in_folder_command(const CommandContext& context, const PageCall& call);

}  // namespace orvane
