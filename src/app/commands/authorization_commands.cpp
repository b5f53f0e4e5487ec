/*
 * Passes the page's requests to the authorization store of the context's application. An
 * unreadable "path" ends the command with an error before the store is touched.
 */
#include "app/commands/authorization_commands.h"

#include "app/output_authorization.h"

namespace orvane {

CommandAnswer get_output_authorization_command(const CommandContext& context, const PageCall&) {
    return to_json(get_output_authorization(context.app));
}

CommandAnswer authorize_output_directory_command(const CommandContext& context, const PageCall& call) {
    auto path = read_text_arg(call, "path");
    if (!path) return std::unexpected(std::move(path.error()));
    return to_json(authorize_output_directory(context.app, *path));
}

}  // namespace orvane
