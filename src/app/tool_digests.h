// The SHA-256 digests of the tool downloads a program accepts, by release, platform and tool.
// The program links the build's pinned table (pinned_tool_digests.cpp, from the CMake settings);
// a test program may link a table of its own in its place.
#pragma once

#include <span>
#include <string_view>

namespace orvane {

struct ToolDigest {
    std::string_view release;
    std::string_view platform;
    std::string_view tool;
    std::string_view sha256;  // lower-case hex
};

std::span<const ToolDigest> accepted_tool_digests();

}  // namespace orvane
