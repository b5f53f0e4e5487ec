#include "platform/temp_name.h"

#include <chrono>
#include <iterator>

#include <fmt/format.h>

#include "platform/path_rules.h"
#include "platform/process_id.h"
#include "platform/temp_folder.h"

namespace orvane::platform {
namespace {

std::string decimal(unsigned __int128 value) {
    if (value == 0) return "0";
    char digits[40];
    char* start = std::end(digits);
    while (value > 0) {
        *--start = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    }
    return std::string(start, std::end(digits));
}

}  // namespace

unsigned __int128 nanoseconds_since_1970() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return count < 0 ? 0 : static_cast<unsigned __int128>(count);
}

std::string temp_sibling_path_at(const std::string& path, std::string_view tag, std::string_view ext,
                                 unsigned long process_id, unsigned __int128 nanoseconds) {
    const std::string folder = path_parent(path).value_or(".");
    const std::string stem = path_stem(path).value_or("output");
    const std::string name = fmt::format(".{}_{}_{}_{}.{}", stem, tag, process_id, decimal(nanoseconds), ext);
    return path_join(folder, name);
}

std::string temp_sibling_path(const std::string& path, std::string_view tag, std::string_view ext) {
    return temp_sibling_path_at(path, tag, ext, process_id(), nanoseconds_since_1970());
}

std::string private_folder_path(std::string_view prefix) {
    std::string folder = system_temp_folder();
    if (folder.back() != '/') folder += '/';
    return fmt::format("{}{}{}-{}", folder, prefix, process_id(), decimal(nanoseconds_since_1970()));
}

}  // namespace orvane::platform
