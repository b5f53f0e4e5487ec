#include "platform/text/text_case.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::platform {
namespace {

TEST(AsciiLower, OnlyTheLettersAToZChange) {
    struct Case {
        std::string text;
        std::string lower;
    };
    const Case cases[] = {
        {"MKV", "mkv"},
        {"Content-Length: 5", "content-length: 5"},
        {"@[`{", "@[`{"},                        // the bytes around "A"-"Z" and "a"-"z"
        {"\xC3\x84" "A", "\xC3\x84" "a"},        // "Ä" is not ASCII and stays
        {"\xE2\x84\xAA", "\xE2\x84\xAA"},        // KELVIN SIGN stays
        {std::string("A\0B", 3), std::string("a\0b", 3)},
        {"\xFF" "Z", "\xFF" "z"},
    };
    for (const Case& c : cases) EXPECT_EQ(ascii_lower(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace orvane::platform
