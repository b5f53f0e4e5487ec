#include "platform/process/process_id.h"

#include <unistd.h>

namespace orvane::platform {

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace orvane::platform
