#include "platform/files/temp_name.h"

#include <chrono>
#include <iterator>

#include <fmt/format.h>

#include "platform/files/path_rules.h"
#include "platform/process/process_id.h"
#include "platform/files/temp_folder.h"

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

// The longest start of `text` of at most `bytes` bytes that does not end inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    // Back off the continuation bytes (10xxxxxx) of a sequence the cut would split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// A decimal number of at most 39 digits (the 128-bit range), with no sign and no leading zero.
std::optional<unsigned __int128> read_decimal(std::string_view text) {
    if (text.empty() || text.size() > 39 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    unsigned __int128 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// "{pid}{between}{nanoseconds}" as the whole of `text`.
std::optional<TempNameOwner> read_owner(std::string_view text, char between) {
    const std::size_t split = text.find(between);
    if (split == std::string_view::npos) return std::nullopt;
    const auto pid = read_decimal(text.substr(0, split));
    const auto nanoseconds = read_decimal(text.substr(split + 1));
    if (!pid || !nanoseconds || *pid == 0 || *pid > 0xFFFFFFFFu) return std::nullopt;
    return TempNameOwner{static_cast<unsigned long>(*pid), *nanoseconds};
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
    const std::string rest = fmt::format("_{}_{}_{}.{}", tag, process_id, decimal(nanoseconds), ext);
    // The leading dot and the rest always stay; a name that cannot fit even so is left whole for
    // the file system to refuse.
    const std::size_t room = kFileNameMax > rest.size() + 1 ? kFileNameMax - rest.size() - 1 : 0;
    const std::string name = fmt::format(".{}{}", utf8_prefix(stem, room), rest);
    return path_join(folder, name);
}

std::string temp_sibling_path(const std::string& path, std::string_view tag, std::string_view ext) {
    return temp_sibling_path_at(path, tag, ext, process_id(), nanoseconds_since_1970());
}

std::string private_folder_path(std::string_view prefix) { return private_folder_path_in(system_temp_folder(), prefix); }

std::string private_folder_path_in(const std::string& base, std::string_view prefix) {
    std::string folder = base;
    if (folder.empty() || folder.back() != '/') folder += '/';
    return fmt::format("{}{}{}-{}", folder, prefix, process_id(), decimal(nanoseconds_since_1970()));
}

std::optional<TempNameOwner> temp_sibling_owner(std::string_view name, std::string_view tag) {
    if (!name.starts_with('.')) return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == 0) return std::nullopt;
    const std::string_view before_ext = name.substr(0, dot);
    // "_{pid}_{ns}" at the end, "_{tag}" before it.
    const std::size_t time_start = before_ext.rfind('_');
    if (time_start == std::string_view::npos) return std::nullopt;
    const std::size_t pid_start = before_ext.rfind('_', time_start == 0 ? 0 : time_start - 1);
    if (pid_start == std::string_view::npos || pid_start == time_start) return std::nullopt;
    const std::string_view tagged = before_ext.substr(0, pid_start);
    if (!tagged.ends_with(fmt::format("_{}", tag))) return std::nullopt;
    return read_owner(before_ext.substr(pid_start + 1), '_');
}

std::optional<TempNameOwner> private_folder_owner(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    return read_owner(name.substr(prefix.size()), '-');
}

}  // namespace orvane::platform
