/*
 * Lower-cases text in two ways: a byte-by-byte ASCII pass, and a UTF-8 pass that decodes a
 * character, maps it and encodes it again. The UTF-8 pass advances by the length the decoder
 * reports and copies a single byte where that length is 0, so malformed input neither stops it nor
 * gets lost. Mapping beyond ASCII rests on one locale object shared by all calls; without it only
 * ASCII letters and U+0130 change.
 */
#include "platform/text/text_case.h"

#include <locale.h>
#include <wctype.h>

namespace orvane::platform {

namespace {

locale_t utf8_locale() {
    // Made once, on the first call, and kept for the life of the process. newlocale gives a null
    // locale on failure, which to_lower_utf8 checks before using it.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// One UTF-8 sequence at `i`: its code point and length, or length 0 when it is not valid.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) return {lead, 1};
    // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so none of
    // them counts as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, cp = lead & 0x07;
    else return {0, 0};
    if (i + length > text.size()) return {0, 0};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
        // Each continuation byte adds six bits: C3 89 gives 3, then (3 << 6) | 9 = 0xC9.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
    return {cp, length};
}

// The reverse of decode: 0xE9 is written as C3 A9.
void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string to_lower_utf8(std::string_view text) {
    std::string out;
    // Only a starting size, since the result can be longer: U+0130 takes two bytes in and three
    // out.
    out.reserve(text.size());
    const locale_t locale = utf8_locale();
    for (std::size_t i = 0; i < text.size();) {
        const auto [cp, length] = decode(text, i);
        if (length == 0) {
            out += text[i++];
            continue;
        }
        if (cp < 0x80) {
            out += (cp >= 'A' && cp <= 'Z') ? static_cast<char>(cp + 32) : static_cast<char>(cp);
        } else if (cp == 0x130) {
            // The one full mapping that is not one-to-one: İ becomes i followed by a combining dot.
            out += "i\xCC\x87";
        } else {
            const wint_t lower = locale ? towlower_l(static_cast<wint_t>(cp), locale) : static_cast<wint_t>(cp);
            encode(static_cast<char32_t>(lower), out);
        }
        i += length;
    }
    return out;
}

}  // namespace orvane::platform
