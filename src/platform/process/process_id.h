// This process's identifier, which names the temporary files a job makes.
#pragma once

namespace orvane::platform {

unsigned long process_id();

}  // namespace orvane::platform
