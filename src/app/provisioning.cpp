#include "app/provisioning.h"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/files/file_contents.h"
#include "platform/files/gzip.h"
#include "platform/text/os_error.h"
#include "platform/process/process_lock.h"
#include "platform/text/sha256.h"
#include "platform/text/text_case.h"
#include "video/tool_choice.h"
#include "platform/text/unicode_trim.h"
#include "platform/text/utf8_text.h"
#include "video/version_answer.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

std::string error_text(const std::error_code& ec) { return platform::OsError::from_errno(ec.value()).text(); }

std::string path_text(const fs::path& path) { return platform::utf8_lossy(path.native()); }

std::string_view digest_for(std::span<const ToolDigest> digests, std::string_view tool) {
    for (const ToolDigest& digest : digests)
        if (digest.release == FFMPEG_RELEASE && digest.platform == FFMPEG_PLATFORM && digest.tool == tool)
            return digest.sha256;
    return {};
}

// {0} the address, {1} the deadline in seconds, {2} the floor rate in KiB/s, {3} the size the
// deadline allows for in MiB.
constexpr const char* kDeadlineText = "下载超时 {0}: {1} 秒内未完成（按 {3:g} MiB、每秒至少 {2:g} KiB 计），请检查网络后重试";

std::string unpinned_message(const std::string& address) {
    return fmt::format("校验下载内容失败 {}: 本构建未固定该文件的 SHA-256 摘要，不使用未经校验的下载", address);
}

bool is_plain_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);  // follows links; any error counts as "no"
}

// Removes what a run staged (a file or a link there, never a folder).
void remove_staged(const fs::path& staged) {
    std::error_code ignored;
    if (is_plain_file(staged) || fs::is_symlink(staged, ignored)) fs::remove(staged, ignored);
}

bool marker_matches_file(const fs::path& marker) {
    auto bytes = platform::read_file_bytes(marker.native());
    return bytes && release_marker_matches(*bytes);
}

// Provisioning runs of this process take turns; the lock file does the same across processes.
std::mutex& provisioning_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

ProvisioningSettings provisioning_settings(std::span<const ToolDigest> digests) {
    ProvisioningSettings settings;
    settings.mirror_base = std::string(FFMPEG_MIRROR_BASE);
    if (const char* mirror = std::getenv("ORVANE_FFMPEG_MIRROR"); mirror && *mirror) {
        settings.mirror_base = mirror;
        while (!settings.mirror_base.empty() && settings.mirror_base.back() == '/') settings.mirror_base.pop_back();
    }
    if (const char* ca_file = std::getenv("ORVANE_CA_FILE"); ca_file && *ca_file) settings.http.extra_ca_file = ca_file;
    // Each tool is about 70 MB. A mirror that sends under 8 KiB/s for a whole minute has all but
    // stopped (at that rate one tool would take two and a half hours) and is given up then; a
    // line's short dips never last a minute. Overall, each file gets the time 96 MiB (the tool
    // with a third to spare) take at 64 KiB/s (512 kbit/s) after a 30 s connect: 1566 s, about
    // 26 minutes, where a 1 Mbit/s line needs about 10 and a line at the floor itself 18.
    settings.http.connect_timeout_seconds = 30;
    settings.http.low_speed_seconds = 60;
    settings.http.low_speed_bytes_per_second = 8 * 1024;
    settings.http.expected_body_bytes = 96ull << 20;
    settings.http.floor_bytes_per_second = 64 * 1024;
    // Another mirror must serve the very files the digests name: nothing at run time replaces one.
    settings.ffmpeg_sha256 = std::string(digest_for(digests, "ffmpeg"));
    settings.ffprobe_sha256 = std::string(digest_for(digests, "ffprobe"));
    return settings;
}

ProvisioningSettings default_provisioning_settings() { return provisioning_settings(accepted_tool_digests()); }

std::string ffmpeg_download_url(std::string_view mirror_base, std::string_view tool) {
    return fmt::format("{}/{}/{}-{}.gz", mirror_base, FFMPEG_RELEASE, tool, FFMPEG_PLATFORM);
}

bool release_marker_matches(std::string_view marker_bytes) {
    // Text that is not valid UTF-8 counts as no match.
    if (!platform::is_valid_utf8(marker_bytes)) return false;
    return platform::trim_unicode_white_space(marker_bytes) == FFMPEG_RELEASE;
}

std::expected<fs::path, std::string> ffmpeg_deps_dir(const AppHandle& app) {
    auto data = app.data_dir();
    if (!data) return std::unexpected(fmt::format("获取应用数据目录失败: {}", data.error()));
    fs::path folder = *data / TOOLS_FOLDER_NAME;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("创建依赖目录失败: {}", error_text(ec)));
    return folder;
}

std::expected<ToolPaths, std::string> ensure_ffmpeg(const AppHandle& app) {
    return ensure_ffmpeg(app, default_provisioning_settings());
}

std::expected<ToolPaths, std::string> ensure_ffmpeg(const AppHandle& app, const ProvisioningSettings& settings) {
    auto message = prepare_local_ffmpeg(app, settings);
    if (!message) return std::unexpected(std::move(message.error()));
    video::MediaTools chosen = video::choose_media_tools();
    if (!chosen.ffmpeg)
        return std::unexpected(fmt::format("ffmpeg 不可用: {}", video::format_video_error(chosen.ffmpeg.error())));
    if (!chosen.ffprobe)
        return std::unexpected(fmt::format("ffprobe 不可用: {}", video::format_video_error(chosen.ffprobe.error())));
    return ToolPaths{fs::path(*chosen.ffmpeg), fs::path(*chosen.ffprobe), std::move(*message)};
}

video::MediaTools media_tools_of(const ToolPaths& tools) {
    return video::MediaTools{tools.ffmpeg.native(), tools.ffprobe.native()};
}

std::expected<std::string, std::string> prepare_local_ffmpeg(const AppHandle& app,
                                                             const ProvisioningSettings& settings) {
    auto folder = ffmpeg_deps_dir(app);
    if (!folder) return std::unexpected(std::move(folder.error()));
    video::FFMPEG_DEPS_DIR.set(*folder);
    return prepare_tools_folder(*folder, settings);
}

std::expected<std::string, std::string> prepare_tools_folder(const fs::path& folder,
                                                             const ProvisioningSettings& settings) {
    std::lock_guard in_process(provisioning_mutex());
    auto across_processes = platform::ProcessLock::acquire((folder / PROVISIONING_LOCK_NAME).native());
    if (!across_processes)
        return std::unexpected(fmt::format("锁定依赖目录失败: {}", across_processes.error().text()));

    const fs::path ffmpeg = folder / "ffmpeg";
    const fs::path ffprobe = folder / "ffprobe";
    const fs::path marker = folder / RELEASE_MARKER_NAME;
    std::vector<std::string> notes;

    const bool complete = marker_matches_file(marker) && is_plain_file(ffmpeg) && is_plain_file(ffprobe);
    if (!complete) {
        const std::string ffmpeg_url = ffmpeg_download_url(settings.mirror_base, "ffmpeg");
        const std::string ffprobe_url = ffmpeg_download_url(settings.mirror_base, "ffprobe");
        // Refuse before touching anything when a download could not be checked.
        if (settings.ffmpeg_sha256.empty()) return std::unexpected(unpinned_message(ffmpeg_url));
        if (settings.ffprobe_sha256.empty()) return std::unexpected(unpinned_message(ffprobe_url));
        // The tools the folder holds stay until both successors are downloaded, checked and
        // unpacked whole beside them; only then do both take their names, and the marker keeps
        // its text until they have. An offline start or a broken mirror leaves the folder as it
        // was, and a run cut short leaves at most a hidden ".part", which the next run replaces.
        auto staged_ffmpeg = download_tool(ffmpeg_url, ffmpeg, settings.ffmpeg_sha256, settings);
        if (!staged_ffmpeg) return std::unexpected(std::move(staged_ffmpeg.error()));
        auto staged_ffprobe = download_tool(ffprobe_url, ffprobe, settings.ffprobe_sha256, settings);
        if (!staged_ffprobe) {
            remove_staged(*staged_ffmpeg);
            return std::unexpected(std::move(staged_ffprobe.error()));
        }
        for (const auto& [staged, destination] : {std::pair{*staged_ffmpeg, ffmpeg}, std::pair{*staged_ffprobe, ffprobe}}) {
            std::error_code ec;
            fs::rename(staged, destination, ec);
            if (ec) {
                remove_staged(*staged_ffmpeg);
                remove_staged(*staged_ffprobe);
                return std::unexpected(fmt::format("创建文件失败: {}", error_text(ec)));
            }
        }
        if (auto written = platform::write_file_bytes(marker.native(), std::string(FFMPEG_RELEASE) + "\n"); !written)
            return std::unexpected(fmt::format("写入依赖版本标记失败: {}", written.error().text()));
        notes.push_back(fmt::format("已准备内置 ffmpeg/ffprobe（{}，{}）", FFMPEG_RELEASE, FFMPEG_PLATFORM));
    }

    if (auto checked = run_version_check(ffmpeg); !checked) return std::unexpected(std::move(checked.error()));
    if (auto checked = run_version_check(ffprobe); !checked) return std::unexpected(std::move(checked.error()));

    if (notes.empty()) return std::string("已使用本地内置依赖");
    std::string message;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i > 0) message += "；";
        message += notes[i];
    }
    return message;
}

std::expected<fs::path, std::string> download_tool(const std::string& address, const fs::path& destination,
                                                   std::string_view expected_sha256,
                                                   const ProvisioningSettings& settings) {
    if (expected_sha256.empty()) return std::unexpected(unpinned_message(address));
    auto body = download_bytes(address, settings.http);
    if (!body) return std::unexpected(std::move(body.error()));
    // Downloaded code is run later: nothing is unpacked unless it is exactly the pinned file.
    const std::string actual = platform::sha256_hex(*body);
    const std::string expected = platform::ascii_lower(expected_sha256);
    if (actual != expected)
        return std::unexpected(
            fmt::format("校验下载内容失败 {}: SHA-256 为 {}，应为 {}", address, actual, expected));
    return decompress_gzip_to_file(*body, destination, settings.max_tool_bytes);
}

fs::path staged_tool_path(const fs::path& destination) {
    return destination.parent_path() / ("." + destination.filename().string() + ".part");
}

std::expected<std::string, std::string> download_bytes(const std::string& address,
                                                       const platform::HttpOptions& options) {
    auto response = platform::http_get(address, options);
    if (!response) {
        if (response.error().deadline_passed)
            return std::unexpected(fmt::format(kDeadlineText, address, platform::overall_deadline_seconds(options),
                                               options.floor_bytes_per_second / 1024.0,
                                               options.expected_body_bytes / 1048576.0));
        if (response.error().stage == platform::HttpError::Stage::Body)
            return std::unexpected(fmt::format("读取下载内容失败 {}: {}", address, response.error().text));
        return std::unexpected(fmt::format("下载失败 {}: {}", address, response.error().text));
    }
    if (response->status < 200 || response->status > 299)
        return std::unexpected(fmt::format("下载失败 {}: HTTP {} {}", address, response->status,
                                           platform::http_reason_phrase(response->status)));
    return std::move(response->body);
}

std::expected<fs::path, std::string> decompress_gzip_to_file(std::string_view data, const fs::path& destination,
                                                             std::uint64_t max_bytes) {
    // One fixed name per tool: runs are serialised, so a file found there is a leftover of an
    // interrupted run.
    const fs::path partial = staged_tool_path(destination);
    remove_staged(partial);
    auto inflated = platform::inflate_gzip_to_new_file(data, partial.native(), 0755, max_bytes);
    if (!inflated) {
        if (inflated.error().stage == platform::GzipFileError::Stage::Create)
            return std::unexpected(fmt::format("创建文件失败: {}", inflated.error().text));
        return std::unexpected(fmt::format("解压写入失败: {}", inflated.error().text));
    }
    return partial;
}

std::expected<void, std::string> run_version_check(const fs::path& tool) {
    auto outcome = video::version_answer(tool.native());
    if (!outcome) return std::unexpected(fmt::format("执行失败 {}: {}", path_text(tool), outcome.error().text()));
    if (!outcome->succeeded())
        return std::unexpected(
            fmt::format("执行失败 {}: {}", path_text(tool), platform::utf8_lossy(outcome->standard_error)));
    return {};
}

}  // namespace orvane
