// "get_output_authorization_cmd" and "authorize_output_directory_cmd": the page reads and extends
// the folders authorized for outputs.
#pragma once

#include "app/dispatcher.h"

namespace orvane {

// The store lives in the context's application folders.
// No page argument; answers `OutputAuthorizationInfo`.
CommandAnswer get_output_authorization_command(const CommandContext& context, const PageCall& call);
// Reads "path"; answers `AuthorizeDirectoryResult`.
CommandAnswer authorize_output_directory_command(const CommandContext& context, const PageCall& call);

}  // namespace orvane
