#include "platform/files/leftover_temporaries.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/files/file_contents.h"
#include "platform/files/path_rules.h"
#include "platform/files/temp_folder.h"

namespace orvane::platform {

namespace {

constexpr unsigned __int128 kBillion = 1000000000u;
// A process's start time is known to a clock tick, the boot time to a second.
constexpr unsigned __int128 kStartSlack = 2 * kBillion;

// When the process `pid` started, in nanoseconds since 1970, or nothing when that cannot be read.
std::optional<unsigned __int128> process_start(unsigned long pid) {
    const auto stat = read_file_bytes(fmt::format("/proc/{}/stat", pid));
    const auto uptime_base = read_file_bytes("/proc/stat");
    if (!stat || !uptime_base) return std::nullopt;
    // Field 22, counted after the command's closing parenthesis (the command may hold blanks).
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    unsigned long long ticks = 0;
    int field = 2;
    std::size_t at = close + 1;
    while (field < 22 && at < stat->size()) {
        while (at < stat->size() && (*stat)[at] == ' ') ++at;
        ++field;
        if (field == 22) {
            if (std::sscanf(stat->c_str() + at, "%llu", &ticks) != 1) return std::nullopt;
            break;
        }
        while (at < stat->size() && (*stat)[at] != ' ') ++at;
    }
    if (field != 22) return std::nullopt;
    const std::size_t btime = uptime_base->find("\nbtime ");
    unsigned long long boot = 0;
    if (btime == std::string::npos || std::sscanf(uptime_base->c_str() + btime + 7, "%llu", &boot) != 1)
        return std::nullopt;
    const long per_second = ::sysconf(_SC_CLK_TCK);
    if (per_second <= 0) return std::nullopt;
    return static_cast<unsigned __int128>(boot) * kBillion +
           static_cast<unsigned __int128>(ticks) * kBillion / static_cast<unsigned>(per_second);
}

}  // namespace

bool owner_has_ended(const TempNameOwner& owner) {
    if (owner.process_id > static_cast<unsigned long>(INT32_MAX)) return true;
    if (::kill(static_cast<pid_t>(owner.process_id), 0) != 0 && errno == ESRCH) return true;
    const auto started = process_start(owner.process_id);
    // Unknown: the process may well be the owner, so its files stay.
    if (!started) return false;
    return *started > owner.nanoseconds + kStartSlack;
}

void remove_leftover_files(const FolderHandle& folder, std::span<const std::string_view> tags) {
    const auto names = folder.names();
    if (!names) return;
    for (const std::string& name : *names) {
        if (!name.starts_with('.')) continue;
        for (const std::string_view tag : tags) {
            const auto owner = temp_sibling_owner(name, tag);
            if (!owner) continue;
            // Only a regular file: a folder or a link of that name is not one the program made.
            const auto mode = folder.file_mode(name);
            if (mode && *mode && owner_has_ended(*owner)) (void)folder.remove_file(name);
            break;
        }
    }
}

namespace {

// `base` is where `folder` stands, for the removal, which goes by path.
void remove_leftover_folders_at(const FolderHandle& folder, const std::string& base,
                                std::span<const std::string_view> prefixes) {
    const auto names = folder.names();
    if (!names) return;
    for (const std::string& name : *names) {
        for (const std::string_view prefix : prefixes) {
            const auto owner = private_folder_owner(name, prefix);
            if (!owner) continue;
            struct stat info {};
            const std::string path = path_join(base, name);
            // This user's own folders alone: another user's (in a shared /tmp) are theirs to keep.
            if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
                owner_has_ended(*owner))
                (void)remove_tree(path);
            break;
        }
    }
}

}  // namespace

void remove_leftover_folders(std::span<const std::string_view> prefixes) {
    const std::string base = system_temp_folder();
    const auto folder = FolderHandle::open(base);
    if (folder) remove_leftover_folders_at(*folder, base, prefixes);
}

void remove_leftover_folders_in(const FolderHandle& folder, std::span<const std::string_view> prefixes) {
    const auto base = folder.canonical_path();
    if (base) remove_leftover_folders_at(folder, *base, prefixes);
}

}  // namespace orvane::platform
