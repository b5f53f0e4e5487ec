/*
 * Trims white space from both ends of a UTF-8 view without copying, so the result points into the
 * caller's bytes and is valid only as long as they are. The front is walked forwards by decoded
 * length; the back is walked by finding the character that ends exactly at the current end. Either
 * walk stops at a character that is not white space or at bytes that do not decode.
 */
#include "platform/text/unicode_trim.h"

#include <cstdint>

namespace orvane::platform {

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

namespace {

// Decodes the character that starts at `pos`; length 0 when the bytes there are not valid UTF-8.
struct Decoded {
    char32_t c = 0;
    std::size_t length = 0;
};

Decoded decode_at(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return {};
    }
    // A sequence cut off by the end of the view is invalid; this check also keeps the loop below
    // within bounds.
    if (pos + length > text.size()) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return {};
        c = (c << 6) | (next & 0x3F);
    }
    // Without the overlong test E0 80 A0 would decode to U+0020 and be trimmed as a space.
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return {c, length};
}

// Start of the character that ends just before `end`, or npos when no valid one ends there.
std::size_t start_of_last(std::string_view text, std::size_t end) {
    // The length is unknown from behind, so one to four bytes are tried. For E3 80 80 (U+3000),
    // lengths 1 and 2 start on a continuation byte and fail; length 3 matches.
    for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
        const std::size_t start = end - length;
        const Decoded decoded = decode_at(text, start);
        // The lengths must agree: in "a" followed by a stray 80, the "a" decodes but does not
        // reach `end`.
        if (decoded.length == length) return start;
    }
    return std::string_view::npos;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded decoded = decode_at(text, begin);
        if (decoded.length == 0 || !is_unicode_white_space(decoded.c)) break;
        begin += decoded.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = start_of_last(text, end);
        if (start == std::string_view::npos || start < begin) break;
        if (!is_unicode_white_space(decode_at(text, start).c)) break;
        end = start;
    }
    // For a text of nothing but white space `begin` has reached the size, the second loop never
    // ran, and the view is empty.
    return text.substr(begin, end - begin);
}

}  // namespace orvane::platform
