// Runs one piece of work on a thread of its own, with a stack of a chosen size, and waits for it.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>

#include "platform/text/os_error.h"

namespace orvane::platform {

// Starts a thread named `name` (at most 15 bytes are kept) with a stack of `stack_bytes`, runs
// `work` on it and joins it. Fails, without running `work`, when the thread cannot be created.
// `work` must not throw: an exception escaping it ends the process.
std::expected<void, OsError> run_on_sized_thread(std::size_t stack_bytes, const char* name,
                                                 std::function<void()> work);

}  // namespace orvane::platform
