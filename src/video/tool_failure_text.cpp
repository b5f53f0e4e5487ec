#include "video/tool_failure_text.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/text/utf8_text.h"

namespace orvane::video {

namespace {

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// "  libavutil      57. 28.100 / 57. 28.100": a library name, spaces, then its version.
bool is_library_line(std::string_view line) {
    if (!line.starts_with("  lib")) return false;
    std::size_t at = 5;
    while (at < line.size() && ((line[at] >= 'a' && line[at] <= 'z') || (line[at] >= '0' && line[at] <= '9'))) ++at;
    if (at == 5 || at >= line.size() || line[at] != ' ') return false;
    while (at < line.size() && line[at] == ' ') ++at;
    return at < line.size() && line[at] >= '0' && line[at] <= '9';
}

// The banner FFmpeg and ffprobe open standard error with, unless told to hide it; it is only
// ever at the very start.
std::string_view without_banner(std::string_view text) {
    if (!text.starts_with("ffmpeg version ") && !text.starts_with("ffprobe version ")) return text;
    std::string_view rest = text;
    bool first = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!first && !line.starts_with("  built with ") && !line.starts_with("  configuration:") &&
            !is_library_line(line))
            break;
        first = false;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // A failure that printed nothing else keeps the banner rather than showing no text at all.
    return rest.find_first_not_of(" \t\r\n") == std::string_view::npos ? text : rest;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string tool_failure_text(std::string_view standard_error, std::uint64_t dropped,
                              const std::vector<NameInPlace>& names) {
    // A kept tail may begin inside a character: its remaining bytes are part of what was left out.
    if (dropped > 0) {
        std::size_t skip = 0;
        while (skip < 3 && skip < standard_error.size() && is_continuation_byte(standard_error[skip])) ++skip;
        standard_error.remove_prefix(skip);
        dropped += skip;
    }
    std::string text = platform::utf8_lossy(standard_error);
    if (dropped == 0) text = std::string(without_banner(text));

    // Longest first: no name is then changed inside a longer one.
    std::vector<const NameInPlace*> ordered;
    for (const NameInPlace& name : names) ordered.push_back(&name);
    std::sort(ordered.begin(), ordered.end(),
              [](const NameInPlace* a, const NameInPlace* b) { return a->given.size() > b->given.size(); });
    for (const NameInPlace* name : ordered) replace_all(text, name->given, name->argument);

    if (text.size() > kFailureTextKept) {
        std::size_t cut = text.size() - kFailureTextKept;
        // From the start of a line when one begins in the kept part, else from a character's start.
        const std::size_t line_end = text.find('\n', cut == 0 ? 0 : cut - 1);
        if (line_end != std::string::npos && line_end + 1 < text.size())
            cut = line_end + 1;
        else
            while (cut < text.size() && is_continuation_byte(text[cut])) ++cut;
        dropped += cut;
        text.erase(0, cut);
    }
    if (dropped == 0) return text;
    return fmt::format("[{} earlier bytes left out]\n{}", dropped, text);
}

}  // namespace orvane::video
