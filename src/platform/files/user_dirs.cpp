#include "platform/files/user_dirs.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace orvane::platform {
namespace {

std::expected<std::filesystem::path, std::string> home_folder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home);
    // No usable $HOME: ask the user database, as the shell would.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return std::filesystem::path(found->pw_dir);
    return std::unexpected(std::string("no home folder: $HOME is not an absolute path and the user database has none"));
}

// The XDG rules ignore a relative value, as if the variable were not set.
std::expected<std::filesystem::path, std::string> base_folder(const char* variable, const char* default_below_home) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return std::filesystem::path(value);
    auto home = home_folder();
    if (!home) return std::unexpected(std::move(home.error()));
    return *home / default_below_home;
}

}  // namespace

std::expected<std::filesystem::path, std::string> user_config_home() { return base_folder("XDG_CONFIG_HOME", ".config"); }

std::expected<std::filesystem::path, std::string> user_data_home() {
    return base_folder("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> user_cache_home() { return base_folder("XDG_CACHE_HOME", ".cache"); }

}  // namespace orvane::platform
