// The digest table of the window tests' program (bin/orvane-tool-test, never installed), linked in
// place of the build's pinned one: read once from ORVANE_TEST_TOOL_DIGESTS, which the tests'
// loopback mirror sets to "ffmpeg=<sha256>,ffprobe=<sha256>" of the files it serves. The real
// program has no such setting.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/provisioning.h"
#include "app/tool_digests.h"

namespace orvane {

std::span<const ToolDigest> accepted_tool_digests() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> entries;
        std::istringstream listed(std::getenv("ORVANE_TEST_TOOL_DIGESTS") ? std::getenv("ORVANE_TEST_TOOL_DIGESTS") : "");
        for (std::string entry; std::getline(listed, entry, ',');) entries.push_back(entry);
        return entries;
    }();
    static const std::vector<ToolDigest> table = [] {
        std::vector<ToolDigest> digests;
        for (const std::string& entry : texts) {
            const auto equals = entry.find('=');
            if (equals == std::string::npos) continue;
            const std::string_view text(entry);
            digests.push_back({FFMPEG_RELEASE, FFMPEG_PLATFORM, text.substr(0, equals), text.substr(equals + 1)});
        }
        return digests;
    }();
    return table;
}

}  // namespace orvane
