// The patterns of the page's grants (opener addresses, file-system paths): "*" is any rest;
// and the opener's reading of an address's scheme.
#include <gtest/gtest.h>

#include "platform/gui/shell_state.h"

namespace orvane::platform::gui {
namespace {

TEST(GrantPatterns, StarStandsForAnyRun) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"https://*", "https://example.com/a?b", true},
        {"https://*", "https://", true},
        {"https://*", "http://example.com", false},
        {"https://*", "file:///etc/passwd", false},
        {"https://*", "xhttps://a", false},
        {"mailto:*", "mailto:someone@example.com", true},
        {"tel:*", "tel:+123", true},
        {"tel:*", "TEL:+123", false},
        {"/srv/*/in", "/srv/a/b/in", true},
        {"/srv/*/in", "/srv/a/b/out", false},
        {"exact", "exact", true},
        {"exact", "exactly", false},
        {"*", "", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXcYb", false},
    };
    for (const auto& c : cases) EXPECT_EQ(matches_pattern(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

// The opener compares schemes in any letter case: only the scheme is lowered, the rest stays.
TEST(OpenerAddresses, SchemeIsLoweredAndNothingElse) {
    struct Case {
        const char* asked;
        const char* compared;
    };
    const Case cases[] = {
        {"HTTPS://Example.com/A?B", "https://Example.com/A?B"},
        {"Http://x", "http://x"},
        {"MAILTO:Someone@Example.com", "mailto:Someone@Example.com"},
        {"TeL:+123", "tel:+123"},
        {"x-Custom+1.a:rest", "x-custom+1.a:rest"},
        {"https://already.lower/PATH", "https://already.lower/PATH"},
        {"FILE:///ETC/hostname", "file:///ETC/hostname"},
        // No scheme: left exactly as it is.
        {"/ABS/Path:x", "/ABS/Path:x"},
        {"1HTTP://x", "1HTTP://x"},
        {"HT TP://x", "HT TP://x"},
        {":NoScheme", ":NoScheme"},
        {"NOCOLON", "NOCOLON"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(with_lower_case_scheme(c.asked), c.compared) << c.asked;
}

}  // namespace
}  // namespace orvane::platform::gui
