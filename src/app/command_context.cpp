/*
 * Assembles the context the commands share, binding the real desktop functions and the program's
 * runner. The runner is held by reference, so the shared one must outlive every context made here.
 */
#include "app/command_context.h"

#include "platform/gui/desktop_open.h"

namespace orvane {

DesktopCalls system_desktop_calls() {
    return DesktopCalls{
        .open_with_default_application = &platform::gui::open_with_default_application,
        .show_in_file_manager = &platform::gui::show_in_file_manager,
    };
}

CommandContext program_command_context(const platform::gui::AppSpec& application) {
    return CommandContext{
        .app = AppHandle{application.identifier},
        .provisioning = default_provisioning_settings(),
        .runner = platform::shared_task_runner(),
        .desktop = system_desktop_calls(),
    };
}

}  // namespace orvane
