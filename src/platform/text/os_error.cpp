/*
 * Builds error values from an errno or from a ready text, and renders them; code 0 stands for "no
 * number", so text() then gives the description alone.
 */
#include "platform/text/os_error.h"

#include <cstring>
#include <fmt/format.h>

namespace orvane::platform {

OsError OsError::from_errno(int code) {
    std::string message = std::strerror(code);
    // A trailing line end or space would otherwise sit before " (os error N)" in text().
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return OsError{code, std::move(message)};
}

OsError OsError::without_code(std::string description) { return OsError{0, std::move(description)}; }

std::string OsError::text() const {
    if (code == 0) return description;
    return fmt::format("{} (os error {})", description, code);
}

}  // namespace orvane::platform
