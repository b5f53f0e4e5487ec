/*
 * Turns arbitrary bytes into valid UTF-8 in one forward pass: the lead byte sets the sequence
 * length and the range of the second byte, then as many following bytes as fit are taken. A
 * complete sequence is copied, a broken one becomes a single U+FFFD. The validity test compares
 * the result of that same pass with its input, so the two cannot disagree.
 */
#include "platform/text/utf8_text.h"

namespace orvane::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in_range(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    // Not an upper limit: a lone invalid byte grows to the three bytes of U+FFFD.
    text.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    while (i < size) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte (Unicode table 3-7).
        std::size_t length = 0;
        // The narrower ranges set below shut out overlong forms (after E0 and F0), surrogates
        // (after ED) and values above U+10FFFF (after F4).
        unsigned char second_low = 0x80, second_high = 0xBF;
        if (in_range(lead, 0xC2, 0xDF)) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3, second_low = 0xA0;
        } else if (in_range(lead, 0xE1, 0xEC) || in_range(lead, 0xEE, 0xEF)) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3, second_high = 0x9F;
        } else if (lead == 0xF0) {
            length = 4, second_low = 0x90;
        } else if (in_range(lead, 0xF1, 0xF3)) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4, second_high = 0x8F;
        }
        // No branch took the lead byte (80 to C1, or F5 to FF), so it is replaced alone.
        if (length == 0) {
            text += kReplacement;
            ++i;
            continue;
        }
        std::size_t valid = 1;  // bytes of the sequence that fit so far
        while (valid < length && i + valid < size) {
            const auto next = static_cast<unsigned char>(bytes[i + valid]);
            const bool fits = valid == 1 ? in_range(next, second_low, second_high) : in_range(next, 0x80, 0xBF);
            if (!fits) break;
            ++valid;
        }
        if (valid == length) {
            text.append(bytes.substr(i, length));
        } else {
            // The maximal subpart is dropped as a whole; the byte that broke it starts afresh.
            text += kReplacement;
        }
        // At least 1, so the loop moves on. E2 82 41 stops with `valid` at 2: one U+FFFD, then 41
        // is read as "A".
        i += valid;
    }
    return text;
}

// A U+FFFD already present in the input is a valid sequence, is copied as it is, and does not make
// the answer false.
bool is_valid_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

}  // namespace orvane::platform
