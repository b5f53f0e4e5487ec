// The three plug-ins start-up registers with the shell: native dialogs (and the page's alert and
// confirm), read access to files within the granted scope, and opening addresses and clicked
// links with the desktop's default program.
#pragma once

#include "platform/gui/shell.h"

namespace orvane::platform::gui {

ShellPlugin dialog_plugin();
ShellPlugin file_system_plugin();
ShellPlugin opener_plugin();

}  // namespace orvane::platform::gui
