// Makes sure the program's own ffmpeg and ffprobe lie in the per-user tools folder at the pinned
// release, downloading, checking and unpacking them when they do not, and reports which copies
// the tool choice picks. Every failure is a message in the user's words.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/tool_digests.h"
#include "platform/net/http_client.h"
#include "provisioning_settings.h"
#include "video/tool_choice.h"

namespace orvane {

inline constexpr std::string_view FFMPEG_RELEASE = "b6.1.1";
inline constexpr std::string_view FFMPEG_PLATFORM = build::ffmpeg_platform;
inline constexpr std::string_view FFMPEG_MIRROR_BASE = build::ffmpeg_mirror_base;

inline constexpr std::string_view TOOLS_FOLDER_NAME = "ffmpeg-deps";
inline constexpr std::string_view RELEASE_MARKER_NAME = ".ffmpeg-static-release";
// Held while a provisioning run works on the folder, against a second instance of the program.
inline constexpr std::string_view PROVISIONING_LOCK_NAME = ".provisioning.lock";

struct ToolPaths {
    std::filesystem::path ffmpeg;
    std::filesystem::path ffprobe;
    std::string message;
};

// Where the tools come from and what they must be; the build's values unless a test gives others.
struct ProvisioningSettings {
    std::string mirror_base;     // HTTPS, without a trailing slash
    std::string ffmpeg_sha256;   // of the .gz, lower-case hex; empty when the build pins none
    std::string ffprobe_sha256;
    platform::HttpOptions http;  // time-outs, body cap, extra CA bundle
    std::uint64_t max_tool_bytes = 1ull << 30;  // an inflated tool larger than this is refused
};

// The build's mirror and the digests of `digests` for this release and platform (none where the
// table has no entry); ORVANE_FFMPEG_MIRROR replaces the mirror and ORVANE_CA_FILE names a CA
// bundle trusted besides the system's. No setting replaces a digest.
ProvisioningSettings provisioning_settings(std::span<const ToolDigest> digests);

// The same with the digests the program accepts (accepted_tool_digests: the build's pinned ones).
ProvisioningSettings default_provisioning_settings();

// "{mirror}/{release}/{tool}-{platform}.gz"
std::string ffmpeg_download_url(std::string_view mirror_base, std::string_view tool);

// Whether the marker's bytes, trimmed of Unicode white space, are exactly the release tag.
bool release_marker_matches(std::string_view marker_bytes);

// {data folder}/ffmpeg-deps, created with its parents.
std::expected<std::filesystem::path, std::string> ffmpeg_deps_dir(const AppHandle& app);

// Prepares the tools folder, then lets the tool choice pick ffmpeg and ffprobe.
std::expected<ToolPaths, std::string> ensure_ffmpeg(const AppHandle& app);
std::expected<ToolPaths, std::string> ensure_ffmpeg(const AppHandle& app, const ProvisioningSettings& settings);

// The copies ensure_ffmpeg chose, as the engine takes them: a command hands these to every stage
// of its job instead of letting each choose again.
video::MediaTools media_tools_of(const ToolPaths& tools);

// Looks up the tools folder, publishes it in FFMPEG_DEPS_DIR and prepares it; gives the
// provisioning message ("已使用本地内置依赖" when nothing had to be downloaded).
std::expected<std::string, std::string> prepare_local_ffmpeg(const AppHandle& app,
                                                             const ProvisioningSettings& settings);

// The same for a folder that already exists. Runs are serialised in the process and, through a
// lock file in the folder, across processes.
std::expected<std::string, std::string> prepare_tools_folder(const std::filesystem::path& folder,
                                                             const ProvisioningSettings& settings);

// Downloads one tool, checks the .gz against `expected_sha256` and unpacks it whole into the
// hidden sibling of `destination` (staged_tool_path), which is left untouched; gives that path.
std::expected<std::filesystem::path, std::string> download_tool(const std::string& address,
                                                                const std::filesystem::path& destination,
                                                                std::string_view expected_sha256,
                                                                const ProvisioningSettings& settings);

// ".{name}.part" beside `destination`: where a tool waits, whole, for its rename into place.
std::filesystem::path staged_tool_path(const std::filesystem::path& destination);

// The body of a 2xx answer to one GET.
std::expected<std::string, std::string> download_bytes(const std::string& address,
                                                       const platform::HttpOptions& options);

// Inflates `data` into `staged_tool_path(destination)` and makes it executable (0755); a
// failure leaves nothing there. `destination` itself is not touched.
std::expected<std::filesystem::path, std::string> decompress_gzip_to_file(std::string_view data,
                                                                          const std::filesystem::path& destination,
                                                                          std::uint64_t max_bytes = 1ull << 30);

// Runs "{tool} -version" (an unchanged file's answer is reused, see video/version_answer.h); a
// start failure or a non-zero exit is the message.
std::expected<void, std::string> run_version_check(const std::filesystem::path& tool);

}  // namespace orvane
