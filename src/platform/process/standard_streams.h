// The three standard descriptors made safe to write: a program started with one of them closed
// would otherwise hand that number to the next file it opens (the display connection, a pipe),
// and a line meant for standard error would land there.
#pragma once

namespace orvane::platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; leaves open ones as they are.
// Call before anything else opens a file.
void fill_closed_standard_streams();

}  // namespace orvane::platform
