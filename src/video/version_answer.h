// A tool's answer to "-version", reused for the life of the process while the executable is the
// same, unchanged file. Both the tool choice and provisioning's checks ask here, so a command that
// would otherwise start up to eight "-version" children starts none once the tools are known.
#pragma once

#include <expected>
#include <string>

#include "platform/process/child_process.h"
#include "platform/text/os_error.h"

namespace orvane::video {

using VersionAnswer = std::expected<platform::ChildOutcome, platform::OsError>;

// Runs "{executable} -version" (empty standard input, both outputs captured), or gives the
// outcome of an earlier run of the same path when one stat of the file still shows the same
// device, inode, size, modification and change times. Any change of the file runs it again.
// An exit with any code is kept, so a broken tool keeps failing the same way; a start failure or
// a child killed by a signal is not, since those need not recur. A tool that has not answered
// within tool_bounds().version_answer is killed and fails as a start failure does, with a text
// that says so. Safe from any thread.
VersionAnswer version_answer(const std::string& executable);

}  // namespace orvane::video
