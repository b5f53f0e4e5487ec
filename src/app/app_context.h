// The application context: the built-in configuration (product, version, identifier, the main
// window), the embedded page files, the window icon, the package information and what the page
// may call of the shell; made once at start-up and handed to the shell as its AppSpec.
#pragma once

#include "platform/gui/shell.h"

namespace orvane {

// Builds the context from the tables compiled into the program. It reports no failure: an
// exception from it is a fault of the build, which start-up turns into exit status 101.
platform::gui::AppSpec create_application_context();

}  // namespace orvane
