#include "lib/commands/authorization_commands.h"

#include "lib/output_authorization.h"

namespace orvane {

CommandAnswer get_output_authorization_command(const PageCall&) {
    return to_json(get_output_authorization(application_handle()));
}

CommandAnswer authorize_output_directory_command(const PageCall& call) {
    const AppHandle app = application_handle();
    auto path = read_text_arg(call, "path");
    if (!path) return std::unexpected(std::move(path.error()));
    return to_json(authorize_output_directory(app, *path));
}

}  // namespace orvane
