// What every page command works with, made once at start-up from the application context and
// handed to each command: the application's handle (its per-user folders), the settings of the
// tools download, the runner of long commands, and the desktop's calls. Tests make their own,
// with their folders, mirror, runner and fake desktop.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "platform/gui/shell.h"
#include "app/app_handle.h"
#include "app/provisioning.h"
#include "platform/process/task_runner.h"

namespace orvane {

struct DesktopCalls {
    // Opens an existing file with the desktop's default application; the error is the reason.
    std::function<std::expected<void, std::string>(const std::string& path)> open_with_default_application;
    // Shows an existing file selected in the file manager.
    std::function<std::expected<void, std::string>(const std::string& path)> show_in_file_manager;
};

struct CommandContext {
    AppHandle app;
    ProvisioningSettings provisioning;
    platform::TaskRunner& runner;
    DesktopCalls desktop;
};

// The desktop's own calls (GIO and the file manager's bus service).
DesktopCalls system_desktop_calls();

// The program's context: the handle named by `application`'s identifier, the build's
// provisioning settings, the program's shared runner and the desktop's own calls.
CommandContext program_command_context(const platform::gui::AppSpec& application);

}  // namespace orvane
