// The user's base folders for configuration, data and cache, by the XDG rules: the environment's value
// when it is an absolute path, otherwise the default under the home folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace orvane::platform {

// $XDG_CONFIG_HOME, or ~/.config. The error says why no home folder could be found.
std::expected<std::filesystem::path, std::string> user_config_home();
// $XDG_DATA_HOME, or ~/.local/share.
std::expected<std::filesystem::path, std::string> user_data_home();
// $XDG_CACHE_HOME, or ~/.cache.
std::expected<std::filesystem::path, std::string> user_cache_home();

}  // namespace orvane::platform
