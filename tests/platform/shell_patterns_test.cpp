// The patterns of the page's grants (opener addresses, file-system paths): "*" is any rest.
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

}  // namespace
}  // namespace orvane::platform::gui
