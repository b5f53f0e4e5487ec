// Decimal numbers as the engine reads and writes them: a strict number reader (sign, digits with
// one optional point and exponent, or inf/infinity/nan in any case; no white space) and the
// six-decimal fixed-point form used for every number written into an FFmpeg argument.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace orvane::video {

// The nearest double to `text`; fails with "cannot parse float from empty string" for an empty
// text and "invalid float literal" for anything else that is not a number.
std::expected<double, std::string> parse_decimal(std::string_view text);

// Fixed point with exactly six decimals ("2.500000", "-0.000000"); "NaN", "inf" and "-inf" for
// the values that have no digits.
std::string format_fixed6(double value);

}  // namespace orvane::video
