// The build's pinned table: the program's only source of accepted digests.
#include "app/tool_digests.h"

#include "provisioning_settings.h"

namespace orvane {

std::span<const ToolDigest> accepted_tool_digests() { return build::pinned_tool_digests; }

}  // namespace orvane
