/*
 * Finds the candidate copies of a tool, asks each for its version and returns the path of the one
 * to run. find_tool feeds the process-wide folder cell and the PATH variable into find_tool_in,
 * which lists the tools folder's copy ahead of the PATH copy, probes both and compares. The order
 * of that list matters, because the final loop settles ties by position. Version output that
 * cannot be read counts as 0.0.0 and so loses to a readable higher one, but it does not rule a
 * copy out. Only finding no executable at all is an error.
 */
#include "video/tool_choice.h"

#include <cstdlib>
#include <vector>

#include "platform/files/executable_file.h"
#include "platform/text/unicode_trim.h"
#include "platform/text/utf8_text.h"
#include "video/version_answer.h"

namespace orvane::video {

using platform::utf8_lossy;
using platform::is_unicode_white_space;

namespace fs = std::filesystem;

ToolsFolderCell FFMPEG_DEPS_DIR;

void ToolsFolderCell::set(fs::path folder) {
    // The lock covers both the test and the store, so of two threads setting at once exactly one
    // folder is kept.
    std::lock_guard lock(mutex_);
    if (!folder_) folder_ = std::move(folder);
}

// Returns a copy made under the lock, so the caller can use it after the lock is released.
std::optional<fs::path> ToolsFolderCell::get() const {
    std::lock_guard lock(mutex_);
    return folder_;
}

namespace {

// Splits valid UTF-8 at runs of Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0, start = std::string_view::npos;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Keeps the reads of continuation bytes inside the text if the last character is cut
        // short.
        if (i + length > text.size()) length = text.size() - i;
        char32_t c = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (is_unicode_white_space(c)) {
            // A token is stored only when one is open, so a run of several spaces yields no empty
            // tokens.
            if (start != std::string_view::npos) tokens.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += length;
    }
    if (start != std::string_view::npos) tokens.push_back(text.substr(start));
    return tokens;
}

// The leading ASCII digits of `piece` as an unsigned 32-bit number; nothing when there are none
// or the value does not fit.
std::optional<std::uint32_t> leading_number(std::string_view piece) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit: value is at most 4294967295 before the next multiplication,
        // so the 64-bit sum cannot wrap however long the digits run.
        if (value > 0xFFFFFFFFull) return std::nullopt;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

ToolVersion version_from_first_line(std::string_view output) {
    if (output.empty()) return {};
    std::string_view line = output;
    if (auto end = output.find('\n'); end != std::string_view::npos) {
        line = output.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    auto tokens = split_whitespace(line);
    if (tokens.size() < 3) return {};
    std::string_view token = tokens[2];

    std::uint32_t parts[3] = {0, 0, 0};
    std::size_t considered = 0;
    std::size_t start = 0;
    // "7.1" gives 7 and 1, then stops with patch left at 0; a fourth piece is never read. A piece
    // without leading digits, as in "n7.1" or "7.x", makes the whole version 0.0.0.
    while (considered < 3) {
        std::size_t dot = token.find('.', start);
        std::string_view piece = token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        auto number = leading_number(piece);
        if (!number) return {};
        parts[considered++] = *number;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return ToolVersion{parts[0], parts[1], parts[2]};
}

ToolVersion probe_tool_version(const std::string& path) {
    auto outcome = version_answer(path);
    if (!outcome || !outcome->succeeded()) return {};
    // The lossy conversion supplies the valid UTF-8 that split_whitespace relies on.
    return version_from_first_line(utf8_lossy(outcome->standard_output));
}

namespace {

// Equal as paths: component by component, ignoring repeated separators, "." in the middle and a
// trailing separator.
bool same_path(const fs::path& a, const fs::path& b) {
    auto components = [](const fs::path& path) {
        std::vector<std::string> parts;
        bool first = true;
        for (const auto& part : path) {
            const std::string text = part.string();
            // Makes "/opt//tools/./ffmpeg" equal to "/opt/tools/ffmpeg". A leading "." is kept,
            // and ".." and links are compared as written.
            if (text.empty() || (!first && text == ".")) continue;
            parts.push_back(text);
            first = false;
        }
        return parts;
    };
    return components(a) == components(b);
}

}  // namespace

std::optional<std::string> search_path_for(std::string_view name, std::string_view path_variable) {
    std::size_t start = 0;
    // start may equal the size after a trailing colon; that last entry is empty and is skipped.
    while (start <= path_variable.size()) {
        std::size_t colon = path_variable.find(':', start);
        std::string_view folder =
            path_variable.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        // Empty and relative entries would search the working folder, which the user never chose.
        if (!folder.empty() && folder.front() == '/') {
            fs::path candidate = fs::path(folder) / fs::path(name);
            if (platform::is_executable_file(candidate)) return candidate.string();
        }
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return std::nullopt;
}

VideoResult<std::string> find_tool_in(std::string_view name, const std::optional<fs::path>& tools_folder,
                                      std::string_view path_variable) {
    std::vector<std::string> candidates;
    if (tools_folder) {
        fs::path candidate = *tools_folder / fs::path(name);
        if (platform::is_executable_file(candidate)) candidates.push_back(candidate.string());
    }
    if (auto found = search_path_for(name, path_variable)) {
        // One copy reached both ways is listed, and therefore probed, once.
        bool duplicate = false;
        for (const auto& existing : candidates) duplicate = duplicate || same_path(existing, *found);
        if (!duplicate) candidates.push_back(std::move(*found));
    }
    if (candidates.empty()) return std::unexpected(VideoError::ffmpeg_not_found(std::string(name) + " not found in PATH"));

    std::vector<ToolVersion> versions;
    for (const auto& candidate : candidates) versions.push_back(probe_tool_version(candidate));

    // A later candidate wins unless the best so far is strictly newer: PATH wins a tie.
    std::size_t best = 0;
    // With 7.0.0 in the tools folder and 6.1.1 on PATH, best stays 0; with 6.1.1 in both, or 0.0.0
    // in both, it moves to PATH.
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (!(versions[best] > versions[i])) best = i;
    return candidates[best];
}

VideoResult<std::string> find_tool(std::string_view name) {
    const char* path = std::getenv("PATH");
    // An unset PATH is searched as an empty one, leaving only the tools folder.
    return find_tool_in(name, FFMPEG_DEPS_DIR.get(), path ? std::string_view(path) : std::string_view());
}

// The two lookups are independent, so the pair may come from different folders, and one tool's
// error does not stop the other's lookup.
MediaTools choose_media_tools() {
    VideoResult<std::string> ffmpeg = find_tool("ffmpeg");
    return MediaTools{std::move(ffmpeg), find_tool("ffprobe")};
}

}  // namespace orvane::video
