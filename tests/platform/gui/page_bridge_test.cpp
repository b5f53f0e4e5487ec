// The page bridge's reading of a call's JSON text: a lone UTF-16 surrogate, which the page's
// JSON.stringify writes as an escape, reads as U+FFFD instead of making the call unreadable.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/gui/shell_state.h"

namespace orvane::platform::gui {
namespace {

TEST(PageCallText, LoneSurrogateEscapesBecomeReplacementCharacters) {
    struct Case {
        const char* sent;
        const char* read;
    };
    const Case cases[] = {
        {R"({"m":"a\ud800b"})", R"({"m":"a\ufffdb"})"},
        {R"({"m":"\uDBFF"})", R"({"m":"\ufffd"})"},
        {R"({"m":"\udc00x"})", R"({"m":"\ufffdx"})"},
        {R"({"m":"\ud800\ud800"})", R"({"m":"\ufffd\ufffd"})"},
        {R"({"m":"\udc00\ud800"})", R"({"m":"\ufffd\ufffd"})"},
        {R"({"m":"\ud800\n"})", R"({"m":"\ufffd\n"})"},
        {R"({"m":"\ud800\u0041"})", R"({"m":"\ufffd\u0041"})"},
        {R"({"\ud800k":1})", R"({"\ufffdk":1})"},
        // Pairs, other escapes and plain text stay exactly as sent.
        {R"({"m":"\ud83d\ude00"})", R"({"m":"\ud83d\ude00"})"},
        {R"({"m":"\uD83D\uDE00\ud800"})", R"({"m":"\uD83D\uDE00\ufffd"})"},
        {R"({"m":"\\ud800"})", R"({"m":"\\ud800"})"},
        {R"({"m":"\\\ud800"})", R"({"m":"\\\ufffd"})"},
        {R"({"m":"\u00e9\"\/\t"})", R"({"m":"\u00e9\"\/\t"})"},
        {"{\"m\":\"中文 \xf0\x9f\x98\x80\"}", "{\"m\":\"中文 \xf0\x9f\x98\x80\"}"},
        // Text that is not valid JSON stays as it was, to be refused by the reader.
        {R"({"m":"\ud80)", R"({"m":"\ud80)"},
        {R"({"m":"\ud800\u12)", R"({"m":"\ufffd\u12)"},
        {"\\", "\\"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(with_lone_surrogates_replaced(c.sent), c.read) << c.sent;
}

TEST(PageCallText, EveryLoneSurrogateCallParsesWithTheReplacementCharacter) {
    for (const char* sent : {R"({"cmd":"log_error","args":{"message":"x\ud800y"}})",
                             R"({"cmd":"log_error","args":{"message":"x\udfffy"}})"}) {
        EXPECT_TRUE(nlohmann::json::parse(sent, nullptr, false).is_discarded()) << "the reader refuses it as sent";
        auto call = nlohmann::json::parse(with_lone_surrogates_replaced(sent), nullptr, false);
        ASSERT_FALSE(call.is_discarded()) << sent;
        EXPECT_EQ(call["args"]["message"], "x\xef\xbf\xbdy");
    }
}

}  // namespace
}  // namespace orvane::platform::gui
