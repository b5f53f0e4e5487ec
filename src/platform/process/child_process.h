// Runs a program as a child process with an argument list (no shell), /dev/null as standard
// input, and both output pipes drained together until the child exits. A child never outlives
// the program: it is killed when the program ends, however it ends.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/text/os_error.h"

namespace orvane::platform {

struct ChildOutcome {
    // exit status 0..255 for a normal exit; a child killed by a signal reports 128 + signal and
    // `signalled` is set, so it never counts as a success.
    std::uint32_t exit_code = 0;
    bool signalled = false;
    std::string standard_output;
    std::string standard_error;

    bool succeeded() const { return !signalled && exit_code == 0; }
};

// Starts `executable` (a path; it is not searched on PATH) with `arguments` and waits for it.
// `inherited_descriptors` stay open in the child at their own numbers (each 3 or higher; every
// other descriptor of the program is closed on exec). Fails before starting anything when a text
// holds a NUL byte (EINVAL) or a descriptor is below 3 (EBADF), and with the errno of a failed
// start (ENOENT for a missing executable; ECANCELED once `end_children` has run), pipe read or wait.
std::expected<ChildOutcome, OsError> run_child(const std::string& executable,
                                               const std::vector<std::string>& arguments,
                                               const std::vector<int>& inherited_descriptors = {});

// The program's end: kills every child running now and lets no other start.
void end_children();

}  // namespace orvane::platform
