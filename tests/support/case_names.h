// Names for the cases of value-parameterised tests: each case is a test of its own (CTest runs
// them side by side), named after the words that describe it.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace orvane::test {

// "hard cut at 29.97 fps" gives "HardCutAt2997Fps", "smart_copy" "SmartCopy": each word
// capitalised, only letters and digits kept, as a test's name allows.
inline std::string case_name(std::string_view words) {
    std::string name;
    bool word_start = true;
    for (const char c : words) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) == 0) {
            word_start = word_start || c != '.';  // "29.97" is one word
            continue;
        }
        name += word_start ? static_cast<char>(std::toupper(byte)) : c;
        word_start = false;
    }
    return name;
}

// The name generator for cases that carry their description in `name`.
struct NamedCase {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return case_name(info.param.name);
    }
};

}  // namespace orvane::test
