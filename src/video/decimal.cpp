#include "video/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "platform/text/text_case.h"

namespace orvane::video {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view word) {
    return text.size() == word.size() && platform::ascii_lower(text) == word;
}

}  // namespace

std::expected<double, std::string> parse_decimal(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("cannot parse float from empty string"));
    const std::string invalid = "invalid float literal";

    bool negative = false;
    std::string_view body = text;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // digits [ "." digits ] [ ("e" | "E") [sign] digits ], with digits on at least one side of the point
    std::size_t i = 0;
    std::size_t integer_digits = 0, fraction_digits = 0;
    std::size_t first_significant = std::string_view::npos;  // index among all mantissa digits
    std::size_t mantissa_index = 0;
    while (i < body.size() && is_digit(body[i])) {
        if (body[i] != '0' && first_significant == std::string_view::npos) first_significant = mantissa_index;
        ++i, ++integer_digits, ++mantissa_index;
    }
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) {
            if (body[i] != '0' && first_significant == std::string_view::npos) first_significant = mantissa_index;
            ++i, ++fraction_digits, ++mantissa_index;
        }
    }
    if (integer_digits + fraction_digits == 0) return std::unexpected(invalid);
    std::int64_t exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) exponent_negative = body[i++] == '-';
        std::size_t exponent_digits = 0;
        while (i < body.size() && is_digit(body[i])) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
            ++i, ++exponent_digits;
        }
        if (exponent_digits == 0) return std::unexpected(invalid);
        if (exponent_negative) exponent = -exponent;
    }
    if (i != body.size()) return std::unexpected(invalid);

    if (first_significant == std::string_view::npos) return sign * 0.0;
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large becomes infinity and too small zero, as the nearest double.
        const std::int64_t magnitude =
            static_cast<std::int64_t>(integer_digits) - static_cast<std::int64_t>(first_significant) - 1 + exponent;
        return sign * (magnitude >= 0 ? std::numeric_limits<double>::infinity() : 0.0);
    }
    if (ec != std::errc() || end != body.data() + body.size()) return std::unexpected(invalid);
    return sign * value;
}

std::string format_fixed6(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return fmt::format("{:.6f}", value);
}

}  // namespace orvane::video
