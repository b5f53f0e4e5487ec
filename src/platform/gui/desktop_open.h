// Handing a file to the desktop: open it with the default application for its type, or show it
// selected in the file manager. No shell runs; both return once the request has been made.
#pragma once

#include <expected>
#include <string>

namespace orvane::platform::gui {

// Launches the default application for `path` (an existing file or folder) through GIO.
// Error: GIO's description of why nothing could be launched.
std::expected<void, std::string> open_with_default_application(const std::string& path);

// Asks the file manager to show `path` selected (org.freedesktop.FileManager1.ShowItems on the
// session bus); without such a service, opens the folder holding it with the default application.
std::expected<void, std::string> show_in_file_manager(const std::string& path);

}  // namespace orvane::platform::gui
