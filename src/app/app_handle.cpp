/*
 * Joins the identifier to the user's configuration or data home. A failed lookup passes the
 * platform's error text on unchanged, and neither method itself creates the folder.
 */
#include "app/app_handle.h"

#include "platform/files/user_dirs.h"

namespace orvane {

std::expected<std::filesystem::path, std::string> AppHandle::config_dir() const {
    auto base = platform::user_config_home();
    if (!base) return std::unexpected(std::move(base.error()));
    return *base / identifier;
}

std::expected<std::filesystem::path, std::string> AppHandle::data_dir() const {
    auto base = platform::user_data_home();
    if (!base) return std::unexpected(std::move(base.error()));
    return *base / identifier;
}

}  // namespace orvane
