// What the long and store commands get from the running application: its identifier, and the
// per-user folders named after it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace orvane {

struct AppHandle {
    std::string identifier;

    // $XDG_CONFIG_HOME/{identifier} (default ~/.config/…); the error is the platform's text.
    std::expected<std::filesystem::path, std::string> config_dir() const;
    // $XDG_DATA_HOME/{identifier} (default ~/.local/share/…).
    std::expected<std::filesystem::path, std::string> data_dir() const;
};

}  // namespace orvane
