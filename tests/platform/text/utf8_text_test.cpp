#include "platform/text/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::platform {
namespace {

TEST(Utf8Lossy, OneReplacementPerMaximalInvalidSubsequence) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xC3(", r + "("},
        {"\xE2\x82\n", r + "\n"},
        {"\xF0\x9F\x98", r},
        {"\xED\xA0\x80", r + r + r},  // a surrogate's encoding
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {"\xC0\xAF", r + r},  // overlong
        {"\xE0\x80\x80", r + r + r},
        {"\x80\x80", r + r},
        {"\xF1\x80\x80" "a", r + "a"},
        {std::string("\0x", 2), std::string("\0x", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.text);
}

}  // namespace
}  // namespace orvane::platform
