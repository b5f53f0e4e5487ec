#include "video/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace orvane::video {
namespace {

TEST(ParseDecimal, AcceptsTheNumberGrammar) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"0", 0.0},          {"12.5", 12.5},        {"+12.5", 12.5},     {"-1", -1.0},
        {"1.", 1.0},         {".5", 0.5},           {"-.5", -0.5},       {"1e3", 1000.0},
        {"1E+3", 1000.0},    {"2.5e-1", 0.25},      {"007", 7.0},        {"0.000000", 0.0},
        {"12.345000", 12.345}, {"1e400", std::numeric_limits<double>::infinity()},
        {"-1e400", -std::numeric_limits<double>::infinity()}, {"1e-400", 0.0},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},  // smallest subnormal
        {"inf", std::numeric_limits<double>::infinity()},     {"-Infinity", -std::numeric_limits<double>::infinity()},
        {"+INF", std::numeric_limits<double>::infinity()},    {"iNfInItY", std::numeric_limits<double>::infinity()},
        {"30000", 30000.0},
    };
    for (const auto& c : cases) {
        auto result = parse_decimal(c.text);
        ASSERT_TRUE(result) << c.text << ": " << result.error();
        EXPECT_EQ(*result, c.value) << c.text;
    }
    for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) {
        auto result = parse_decimal(nan);
        ASSERT_TRUE(result) << nan;
        EXPECT_TRUE(std::isnan(*result)) << nan;
    }
    auto negative_zero = parse_decimal("-0");
    ASSERT_TRUE(negative_zero);
    EXPECT_TRUE(std::signbit(*negative_zero));
    EXPECT_EQ(*parse_decimal("0.1"), 0.1);  // nearest double, not an accumulated sum
}

TEST(ParseDecimal, RefusesEverythingElse) {
    EXPECT_EQ(parse_decimal("").error(), "cannot parse float from empty string");
    for (const char* text : {" 1", "1 ", "+", "-", ".", "e5", "1e", "1e+", "1.2.3", "N/A", "abc", "0x10", "1,5",
                             "infinit", "nana", "--1", "+-1", "1_000", "１"}) {
        auto result = parse_decimal(text);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error(), "invalid float literal") << text;
    }
}

TEST(FormatFixed6, SixDecimalsAndNamedSpecialValues) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0.000000"},
        {-0.0, "-0.000000"},
        {2.5, "2.500000"},
        {1.0 / 3.0, "0.333333"},
        {29.97002997002997, "29.970030"},
        {-1.5, "-1.500000"},
        {0.0000004, "0.000000"},
        {0.0000006, "0.000001"},
        {0.0078125, "0.007812"},  // an exact tie rounds to even
        {123456789.125, "123456789.125000"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_fixed6(c.value), c.text) << c.text;
    EXPECT_EQ(format_fixed6(-std::numeric_limits<double>::quiet_NaN()), "NaN");
}

}  // namespace
}  // namespace orvane::video
