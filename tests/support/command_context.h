// Command contexts for tests: the program's own (as start-up makes it), or one with the test's
// folders, download settings, runner and desktop, handed to the commands the same way.
#pragma once

#include <memory>
#include <utility>

#include "app/app_context.h"
#include "app/command_context.h"

namespace orvane::testing {

inline std::shared_ptr<const CommandContext> program_context() {
    return std::make_shared<const CommandContext>(program_command_context(create_application_context()));
}

inline std::shared_ptr<const CommandContext> context_with(platform::TaskRunner& runner, AppHandle app,
                                                          ProvisioningSettings settings,
                                                          DesktopCalls desktop = system_desktop_calls()) {
    return std::make_shared<const CommandContext>(
        CommandContext{std::move(app), std::move(settings), runner, std::move(desktop)});
}

// The program's context with another runner.
inline std::shared_ptr<const CommandContext> context_with(platform::TaskRunner& runner) {
    const CommandContext program = program_command_context(create_application_context());
    return context_with(runner, program.app, program.provisioning, program.desktop);
}

}  // namespace orvane::testing
